#!/usr/bin/python3
"""Logs in to a running qvhttp's web interface, queries today's whole day
until its records page lists a recording (or WAIT seconds pass), then asks
for the first listed recording and checks that an MP3 comes back.

usage: web_records_today.py URL USER PASSWORD WAIT
Prints "rows N" (rows on the first page) and "mp3 BYTES"; exits 0 when a
recording was listed and sent as MP3, 1 with a message otherwise.
"""
import re
import sys
import time
import urllib.parse
import urllib.request


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    url, user, password, wait = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    form = urllib.parse.urlencode({"login": user, "password": password, "submit": "x"}, encoding="cp1251")
    with urllib.request.urlopen(url, data=form.encode("ascii"), timeout=60) as reply:
        cookie = reply.headers.get("Set-Cookie", "").split(";")[0]
    if not cookie.startswith("websession="):
        print("the login failed", file=sys.stderr)
        return 1
    today = time.strftime("%d.%m.%Y")
    query = urllib.parse.urlencode({"date1": today + " 00:00:00", "date2": today + " 23:59:59",
                                    "lines": "", "ext": "", "number": ""})
    deadline = time.monotonic() + wait
    addresses = []
    while True:
        request = urllib.request.Request(url + "opened?" + query, headers={"Cookie": cookie})
        with urllib.request.urlopen(request, timeout=60) as reply:
            page = reply.read().decode("cp1251")
        addresses = re.findall(r"onclick=pl\('([^']*)'", page)
        if addresses or time.monotonic() > deadline:
            break
        time.sleep(2)
    print("rows %d" % len(addresses))
    if not addresses:
        print("no recording of today was listed", file=sys.stderr)
        return 1
    path = urllib.parse.urlsplit(addresses[0]).path
    request = urllib.request.Request(urllib.parse.urljoin(url, path), headers={"Cookie": cookie})
    with urllib.request.urlopen(request, timeout=120) as reply:
        mp3 = reply.read()
        kind = reply.headers.get("Content-Type", "")
    print("mp3 %d" % len(mp3))
    if kind != "audio/mpeg" or not mp3.startswith(b"ID3") or len(mp3) <= 138:
        print("the recording did not come as MP3 (%s, %d bytes)" % (kind, len(mp3)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
