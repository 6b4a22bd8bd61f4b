#!/usr/bin/env python3
"""Prints the fake services' scenario of one case of the player's lookup test.

The replies follow the public documentation of the MusicBrainz web service
(ws/2, JSON), of gnudb's CDDB protocol (proto 6) and of the Cover Art Archive.
The disc is three tracks; every MusicBrainz disc ID path is answered alike.
"""
import json
import sys

REL1 = "b38c5c8a-6e25-4c0e-9f0a-3d6ff2e0ba43"
REL2 = "c1d2e3f4-0000-4000-8000-000000000002"
TEXT = {"Content-Type": "text/plain; charset=UTF-8"}


def release(rid, title, date, country, tracks):
    return {
        "id": rid, "title": title, "status": "Official", "date": date, "country": country,
        "artist-credit": [{"name": "The Band", "joinphrase": "",
                           "artist": {"id": "aaaaaaaa-0000-4000-8000-000000000001",
                                      "name": "The Band"}}],
        "release-group": {"id": "bbbbbbbb-0000-4000-8000-000000000001", "primary-type": "Album"},
        "cover-art-archive": {"artwork": True, "front": True, "count": 1},
        "media": [{"position": 1, "format": "CD", "track-count": len(tracks), "discs": [],
                   "tracks": [{"position": i + 1, "number": str(i + 1), "title": t,
                               "recording": {"title": t}} for i, t in enumerate(tracks)]}],
    }


def disc_reply(releases):
    return json.dumps({"id": "x", "offset-count": 3, "releases": releases})


ONE = disc_reply([release(REL1, "Road Songs", "1998-05-18", "GB",
                          ["Song One", "Song Two", "Song Three"])])
TWO = disc_reply([release(REL1, "Road Songs", "1998-05-18", "GB",
                          ["Song One", "Song Two", "Song Three"]),
                  release(REL2, "Road Songs (Live)", "2004", "US",
                          ["Live One", "Live Two", "Live Three"])])
READ = ("210 rock 10005a03 CD database entry follows (until terminating `.')\r\n# xmcd\r\n"
        "DISCID=10005a03\r\nDTITLE=Other Band / Café Tapes\r\nDYEAR=1994\r\n"
        "TTITLE0=Side A\r\nTTITLE1=Side B\r\nTTITLE2=Side C\r\n.\r\n")


def mb(responses):
    return {"path": "/ws/2/discid/", "prefix": True, "responses": responses}


def cddb(cmd, responses):
    return {"path": "/~cddb/cddb.cgi", "cmd": cmd, "responses": responses}


COVER = [{"path": f"/release/{REL1}/front-250",
          "responses": [{"status": 307, "headers": {"Location": f"/images/{REL1}-250.png"}}]},
         {"path": f"/images/{REL1}-250.png",
          "responses": [{"status": 200, "headers": {"Content-Type": "image/png"},
                         "png": [250, 250]}]}]
MISS = [cddb("cddb query", [{"status": 200, "headers": TEXT,
                             "body": "202 No match for disc ID 10005a03.\r\n"}])]

CASES = {
    "one": [mb([{"status": 200, "body": ONE}])] + COVER,
    "several": [mb([{"status": 200, "body": TWO}])] + COVER,
    "gnudb": [cddb("cddb query", [{"status": 200, "headers": TEXT,
                                   "body": "200 rock 10005a03 Other Band / Café Tapes\r\n"}]),
              cddb("cddb read rock", [{"status": 200, "headers": TEXT, "body": READ}])],
    "miss": MISS,
    "busy": [mb([{"status": 503, "headers": {"Retry-After": "1"}, "body": "{}"},
                 {"status": 200, "body": ONE}])] + COVER,
    "slow": [mb([{"status": 200, "body": ONE, "delay": 9}])] + MISS,
    "malformed": [mb([{"status": 200, "body": "{\"releases\": [{\"id\": "}])] + MISS,
    "huge": [mb([{"status": 200, "body": "[", "repeat": 3 << 20}])] + MISS,
    "latin1": [mb([{"status": 200, "headers": {"Content-Type": "application/json; charset=ISO-8859-1"},
                    "body_latin1": ONE.replace("Road", "R\u00f6ad")}])] + MISS,
}

print(json.dumps({"routes": CASES[sys.argv[1]]}))
