#pragma once
// The addresses of the maker's web pages that the start page and the sign-in page link to.
// They are installation settings: each can be set by an environment variable of the same
// installation (an http or https address; anything else keeps the default).
#include <string>

namespace kelpics {

struct TMakerAddresses {
    std::string Tutorial;  // KELPICS_TUTORIAL_URL: getting started with the program
    std::string Contact;   // KELPICS_CONTACT_URL: the contact page (the footer's "Feedback")
    std::string Blog;      // KELPICS_BLOG_URL: the maker's blog
    std::string Feed;      // KELPICS_FEED_URL: the blog's news feed
    std::string Signup;    // KELPICS_SIGNUP_URL: signing up for the native article service (by
                           // default the service's address followed by "signup")
};

// Read once from the environment; the defaults point at the maker's site.
const TMakerAddresses& MakerAddresses();

}  // namespace kelpics
