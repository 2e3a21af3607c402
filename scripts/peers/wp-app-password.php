<?php
/*
 * Makes an application password (REST API) for the test blog's user and prints it; run with
 * php-cli as www-data by wordpress.sh. KP_HOST picks the blog's config as a request would.
 */
$_SERVER['HTTP_HOST'] = getenv('KP_HOST') ?: '127.0.0.1:18080';
if (getenv('KP_CONFIG')) {
    $_SERVER['WORDPRESS_CONFIG'] = getenv('KP_CONFIG');
}
$_SERVER['REQUEST_URI'] = '/';
$_SERVER['REQUEST_METHOD'] = 'GET';
$_SERVER['SERVER_PROTOCOL'] = 'HTTP/1.1';
require '/usr/share/wordpress/wp-load.php';

$user = get_user_by('login', getenv('KP_USER') ?: 'admin');
if (!$user) {
    fwrite(STDERR, "no such user\n");
    exit(1);
}
$made = WP_Application_Passwords::create_new_application_password($user->ID, array('name' => 'kelpics-tests'));
if (is_wp_error($made)) {
    fwrite(STDERR, $made->get_error_message() . "\n");
    exit(1);
}
echo $made[0], "\n";
