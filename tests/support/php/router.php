<?php
// A measurement server for tests, run by "php -S": every request is answered
// from the case file in turn (the last answer repeats) and what PHP parsed of
// it is appended to the log, one JSON object a line.
$dir = getenv('PEER_DIR');
$case = json_decode(file_get_contents($dir . '/case.json'), true);
$n = (int)@file_get_contents($dir . '/count');
file_put_contents($dir . '/count', (string)($n + 1));

$post = [];
foreach ($_POST as $k => $v)
    $post[] = [$k, base64_encode($v)];
$files = [];
foreach ($_FILES as $field => $f) {
    $files[] = [
        'field' => $field,
        'name' => $f['name'],
        'type' => $f['type'],
        'size' => $f['size'],
        'error' => $f['error'],
        'sha256' => $f['error'] === UPLOAD_ERR_OK ? hash_file('sha256', $f['tmp_name']) : '',
    ];
}
$entry = [
    'method' => $_SERVER['REQUEST_METHOD'],
    'path' => $_SERVER['REQUEST_URI'],
    'headers' => array_change_key_case(getallheaders(), CASE_LOWER),
    'raw' => base64_encode(file_get_contents('php://input')),
    'post' => $post,
    'files' => $files,
];
file_put_contents($dir . '/log.jsonl', json_encode($entry) . "\n", FILE_APPEND);

$answers = $case['answers'];
$a = $answers[min($n, count($answers) - 1)];
http_response_code($a['status']);
header('Content-Type: ' . $a['type']);
echo base64_decode($a['body']);
return true;
