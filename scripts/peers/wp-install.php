<?php
/*
 * Non-interactive install of the KelPics test blog, run with php-cli as www-data
 * by wordpress.sh. Settings come from the environment (KP_*). Safe to run again:
 * an installed blog only gets its options and categories checked.
 */
$port = getenv('KP_PORT') ?: '18080';
$_SERVER['HTTP_HOST'] = '127.0.0.1:' . $port;   // picks /etc/wordpress/config-127.0.0.1.php
$_SERVER['SERVER_NAME'] = '127.0.0.1';
$_SERVER['SERVER_PORT'] = $port;
$_SERVER['REQUEST_URI'] = '/wp-admin/install.php';
$_SERVER['REQUEST_METHOD'] = 'GET';
if (getenv('KP_CONFIG')) {
    $_SERVER['WORDPRESS_CONFIG'] = getenv('KP_CONFIG');   // a second blog's own config
}
$_SERVER['SERVER_PROTOCOL'] = 'HTTP/1.1';

define('WP_INSTALLING', true);
require '/usr/share/wordpress/wp-load.php';
require_once ABSPATH . 'wp-admin/includes/upgrade.php';

// No HTTP at all during the install (wp_install probes pretty permalinks over HTTP).
add_filter('pre_http_request', function () {
    return new WP_Error('http_request_blocked', 'no HTTP during the install');
}, 1);

if (!is_blog_installed()) {
    $result = wp_install(
        getenv('KP_TITLE') ?: 'KelPics Test Blog',
        getenv('KP_USER') ?: 'admin',
        getenv('KP_EMAIL') ?: 'admin@kelpics.test',
        false,               // not public
        '',
        wp_slash(getenv('KP_PASSWORD') ?: 'kelpics-test-password')
    );
    if (empty($result['user_id']) || is_wp_error($result['user_id'])) {
        fwrite(STDERR, "wp_install did not create the user\n");
        exit(1);
    }
    echo "installed, user id {$result['user_id']}\n";
} else {
    echo "already installed\n";
}

// Plain permalinks (posts at /?p=ID) unless KP_PERMALINKS names others, no pings or pingbacks.
update_option('permalink_structure', getenv('KP_PERMALINKS') ?: '');
update_option('ping_sites', '');
update_option('default_pingback_flag', '0');
update_option('default_ping_status', 'closed');
update_option('blog_public', '0');

foreach (array_filter(array_map('trim', explode(',', getenv('KP_CATEGORIES') ?: ''))) as $name) {
    if (!term_exists($name, 'category')) {
        $term = wp_insert_term($name, 'category');
        if (is_wp_error($term)) {
            fwrite(STDERR, "category $name: " . $term->get_error_message() . "\n");
            exit(1);
        }
        echo "category $name: id {$term['term_id']}\n";
    }
}
echo "ok\n";
