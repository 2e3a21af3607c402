#!/usr/bin/env python3
"""A small XML-RPC blog on 127.0.0.1 for the crash test: it answers the MetaWeblog calls the
publisher makes, a little slowly, so that a kill can land in the middle of a publication.
Writes the port it listens on to the file given as the first argument."""
import sys
import time
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer

DELAY = 0.02


def get_categories(blog_id, user, password):
    time.sleep(DELAY)
    return [{"categoryName": "News", "description": "News"}]


def new_category(blog_id, user, password, category):
    time.sleep(DELAY)
    return 3


def new_media_object(blog_id, user, password, media):
    time.sleep(DELAY)
    return {"file": media["name"], "url": "http://127.0.0.1/uploads/" + media["name"]}


def new_post(blog_id, user, password, content, publish):
    time.sleep(DELAY)
    return "17"


def get_post(post_id, user, password):
    time.sleep(DELAY)
    return {"postid": post_id, "post_status": "publish"}


def edit_post(post_id, user, password, content, publish):
    time.sleep(DELAY)
    return True


class AnyPath(SimpleXMLRPCRequestHandler):
    rpc_paths = ()  # the blog's end point is /xmlrpc.php, or wherever the profile says


server = SimpleXMLRPCServer(("127.0.0.1", 0), requestHandler=AnyPath, logRequests=False, allow_none=True)
server.register_function(get_categories, "metaWeblog.getCategories")
server.register_function(new_category, "wp.newCategory")
server.register_function(new_media_object, "metaWeblog.newMediaObject")
server.register_function(new_post, "metaWeblog.newPost")
server.register_function(get_post, "metaWeblog.getPost")
server.register_function(edit_post, "metaWeblog.editPost")
with open(sys.argv[1], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
