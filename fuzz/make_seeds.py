#!/usr/bin/env python3
"""Writes the seeds too large to keep in the repository: inputs that once crashed or stalled a reader, each
rebuilt from its recipe. Usage: make_seeds.py <folder>; the seeds land in <folder>/<target>/."""
import base64
import json
import os
import sys


def nested_arrays(depth):
    return "[" * depth + "]" * depth


def vmess(port_value):
    return "vmess://" + base64.b64encode(('{"port":' + port_value + "}").encode()).decode()


def head_of(size):
    """A request head of exactly `size` bytes (without the empty line that ends it), then that line."""
    start = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: "
    return start + "a" * (size - len(start)) + "\r\n\r\n"


SEEDS = {
    # A share-link field that is no text, nested far deeper than any real link.
    ("share_link", "vmess-port-nested-8000"): vmess(nested_arrays(8000)),
    ("share_link", "vmess-port-nested-100000"): vmess(nested_arrays(100000)),
    # A panel field nested 100,000 arrays deep.
    ("panel_reply", "user-telegram-id-nested-100000"): '{"data":{"email":"a@b.c","telegram_id":'
    + nested_arrays(100000) + "}}",
    # One 1 MB text anchored once and reached a thousand times through three levels of ten aliases.
    ("profile_yaml", "alias-expansion-bytes"): "s: &s " + "x" * (1 << 20) + "\n"
    + "l1: &l1 [" + ", ".join(["*s"] * 10) + "]\n"
    + "l2: &l2 [" + ", ".join(["*l1"] * 10) + "]\n"
    + "l3: &l3 [" + ", ".join(["*l2"] * 10) + "]\n",
    # A head of exactly the head limit: the answer must not depend on where the peer's segments end.
    ("helper_request", "head-at-limit"): head_of(16 * 1024),
    ("helper_server", "head-at-limit"): head_of(16 * 1024),
    # Markup nested 100,000 elements deep: the parser's time grows with the square of the open elements' depth.
    ("html_sanitizer", "nested-divs-100000"): "<div>" * 100000 + "x<script>y</script>" + "</div>" * 100000,
    ("html_sanitizer", "unclosed-bold-50000"): "<b>" * 50000 + "x",
    # Article bodies just under the converters' size limit whose openers never close: each one made a pattern scan
    # to the end of the body (containers with no line break, links and images with no closing bracket or
    # parenthesis), seconds per body.
    ("html_sanitizer", "article-containers-no-line-feed"): ":::a" * 16000,
    ("html_sanitizer", "article-unclosed-links"): "[" * 64000,
    ("html_sanitizer", "article-unclosed-images"): "![" * 32000,
    ("html_sanitizer", "article-links-unclosed-target"): "[a](" * 16000,
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for (target, name), text in SEEDS.items():
        folder = os.path.join(sys.argv[1], target)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        data = text.encode()
        try:
            with open(path, "rb") as existing:
                if existing.read() == data:
                    continue
        except FileNotFoundError:
            pass
        with open(path + ".tmp", "wb") as out:
            out.write(data)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
