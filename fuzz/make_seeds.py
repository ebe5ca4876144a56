#!/usr/bin/env python3
"""Writes the binary seeds of fuzz/corpus/ from the byte layouts the protocols fix.

Run from anywhere: python3 fuzz/make_seeds.py. The text seeds (xml, http, json) are
written by hand; reproducers of past findings ("found-*") are kept as they were found.
Every file this script writes starts with "seed-", so a rerun replaces only its own.
"""
import os
import sqlite3
import struct
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def frame(command, body, sequence=1, send_time=0):
    """A service or transfer-link packet: the 20-byte little-endian header, then the body."""
    return struct.pack("<IIIQ", command, 20 + len(body), sequence, send_time) + body


# The service servers' size tables: command -> total length, 0 for "any length".
SERVICES = {
    "service_main": {
        1003020: 0, 1008030: 0, 1009040: 0, 1050020: 0, 1060020: 0, 1506020: 0, 1512020: 0,
        1009020: 20, 1010002: 20, 1011020: 20, 1021020: 20, 1100000: 20,
        1002020: 24, 1004020: 24, 1010020: 24,
        100000: 28, 1006020: 28, 1007020: 28, 1007030: 28, 1020750: 28, 1020760: 28,
        1005040: 32, 1009050: 32, 1030020: 32, 1509020: 33, 1510050: 33, 1001040: 60,
        1001010: 80, 1001020: 80, 1005010: 176, 1001030: 472, 1000000: 532, 1012020: 1357,
    },
    "service_group": {
        4001020: 0, 4004020: 0, 4018020: 0, 4008020: 20, 4011020: 20, 40020010: 20, 4016020: 24,
        100000: 28, 4001040: 28, 4005020: 28, 1009050: 32, 4009030: 36, 4010020: 40, 4013020: 40,
        4006020: 73, 7004301: 77, 4009010: 176, 4016010: 564, 4007020: 941, 4003020: 993,
    },
    "service_enterprise": {
        1506020: 0, 5003020: 0, 5004020: 0, 5007031: 0, 5007060: 0, 5024020: 0, 5500000: 20,
        5012020: 24, 100000: 28, 5002010: 28, 5005020: 28, 5021030: 28, 5022030: 28, 1009050: 32,
        1509020: 33, 1510050: 33, 5019020: 36, 502720: 40, 5001030: 40, 5001040: 40, 5007040: 40,
        5015020: 40, 5014020: 44, 5017020: 48, 5018020: 52, 5026020: 52, 5010020: 81, 7004302: 85,
        5008020: 96, 5006020: 143, 5014010: 176, 5016020: 204, 5023020: 317, 5009020: 431,
        5022020: 556, 5012010: 572, 5013020: 572, 5007020: 1076, 5002020: 1160, 5021020: 1168,
    },
    "service_discuss": {
        8001020: 0, 8004020: 0, 8009050: 0, 6004020: 20, 8017010: 20, 80020010: 20, 8016020: 24,
        100000: 28, 8001040: 28, 8005020: 28, 1009050: 32, 1009070: 36, 4001060: 40, 8009010: 40,
        8006020: 73, 7004303: 77, 8019020: 81, 8003020: 93, 8016010: 564, 8018020: 1377,
    },
}


def service_seeds():
    for target, table in SERVICES.items():
        for command, total in table.items():
            if total == 0:
                # A list: a u32 count of 1, then room for one record of any of the lists.
                body = struct.pack("<I", 1) + bytes(range(1, 97))
            else:
                # Ids and counts of 1 where the fields sit, zeros elsewhere, so a record
                # reads as present rather than empty.
                body = bytearray(total - 20)
                for at in range(0, len(body) - 3, 8):
                    body[at] = 1
                body = bytes(body)
            put(target, "%d" % command, frame(command, body))


def text_piece(peer, word, text):
    """The 536-byte text piece body: peer id, two caller words, type, piece word, 512 text bytes."""
    raw = text.encode("utf-8")[:512]
    return struct.pack("<QIIII", peer, 1, 2, 1, word) + raw + bytes(512 - len(raw))


def transfer_seeds():
    def link(mode, piece, *frames):
        return bytes([mode, piece - 1]) + b"".join(frames)

    word = lambda message, last, index: (message << 8) | ((last & 15) << 4) | (index & 15)
    put("transfer", "login-answer", link(1, 256, frame(2001020, struct.pack("<III", 1, 0, 0))))
    put("transfer", "login-refused", link(1, 256, frame(100000, struct.pack("<II", 1, 2))))
    put("transfer", "text-two-pieces", link(0, 7, frame(2003010, text_piece(9, word(5, 1, 1), "world")),
                                           frame(2003010, text_piece(9, word(5, 1, 0), "hello "))))
    put("transfer", "text-ack", link(0, 256, frame(2003020, struct.pack("<QII", 9, 5, 0))))
    put("transfer", "picture-note", link(0, 256, frame(700420, struct.pack("<Q", 9) + b"{0123}".ljust(37, b"\0") +
                                                    struct.pack("<I", 4))))
    put("transfer", "file-offer", link(0, 256, frame(700410, struct.pack("<Q", 9) + b"a.txt".ljust(813, b"\0"))))
    put("transfer", "transfer-notice", link(0, 256, frame(2010020, struct.pack("<QQ", 9, 1) + bytes(32))))
    put("transfer", "heart-beat", link(0, 256, frame(2200000, b"")))


def udp_record(command, size, request_id, user, tail):
    body = struct.pack("<IIIQQ", command, size, request_id, 0, user) + tail
    return body + bytes(max(0, size - len(body)))


def udp_seeds():
    def datagram(flags, data):
        return bytes([flags, len(data)]) + data

    answer = udp_record(100400, 34, 0, 0, struct.pack("<IH", 0x7F000002, 4000))
    peer = udp_record(100340, 62, 0, 0, struct.pack("<QIHIH", 77, 0x7F000005, 5000, 0x7F000002, 5001))
    put("udp", "address-answer", datagram(3, answer))
    put("udp", "peer-answer", datagram(3, answer) + datagram(3, peer))
    put("udp", "peer-datagram", datagram(0, udp_record(1003060, 28, 0, 77, b"")))
    put("udp", "retries-then-answer", datagram(4, b"") + datagram(4, b"") + datagram(3, answer))


def pipe_seeds():
    def counted(text):
        raw = text.encode("utf-8") + b"\0"
        return struct.pack(">I", len(raw)) + raw

    put("pipe", "numbers", bytes([255]) + bytes([0, 7, 1]) + struct.pack(">I", 258) +
        bytes([2]) + struct.pack(">Q", 0x0000000A0000000B))
    put("pipe", "strings", bytes([2]) + bytes([3]) + counted("127.0.0.1:5060") + bytes([4]) +
        counted("\u4f60\u597d") + bytes([4]) + struct.pack(">I", 0))
    put("pipe", "raw", bytes([0]) + bytes([5, 1, 2, 3, 4, 5, 6]))


def voice_record(msg_class, kind, status, user, channel, ids=None, text=None, target=0, mode=0):
    """A control record: big-endian head (length, class, type, mode, status, user, channel,
    target, count), then the member ids in little-endian order, or a counted GBK text."""
    if ids:
        tail = b"".join(struct.pack("<I", i) for i in ids)
        count = len(ids)
    else:
        raw = (text or "").encode("gbk")
        tail = struct.pack(">H", len(raw)) + raw
        count = 0
    head = struct.pack(">BBBBIIII", msg_class, kind, mode, status, user, channel, target, count)
    return struct.pack(">H", 2 + len(head) + len(tail)) + head + tail


def voice_seeds():
    def record(data, datagram=False):
        return bytes([1 if datagram else 0]) + struct.pack("<H", len(data)) + data

    speech = lambda user, seq, payload: struct.pack(">HBIIH", 13 + len(payload), 5, user, seq, len(payload)) + payload
    ping = struct.pack(">HBIII", 15, 6, 30001, 7, 1700000000)
    join_reply = voice_record(2, 16, 3, 30001, 900, ids=[30002, 5])
    put("voice", "join-then-speech", record(join_reply) + record(voice_record(3, 16, 3, 41, 900)) +
        record(speech(41, 12, b"\x10\x01\x02"), True) + record(speech(99, 1, b"\x00"), True))
    put("voice", "leave-and-close", record(join_reply) + record(voice_record(3, 17, 0, 30002, 900)) +
        record(voice_record(3, 2, 0, 5, 900)))
    put("voice", "text-kick-mic", record(voice_record(1, 20, 0, 41, 900, text="\u4f60\u597d")) +
        record(voice_record(3, 7, 0, 41, 900, target=30001)) + record(voice_record(3, 18, 0, 41, 900)) +
        record(voice_record(3, 19, 0, 41, 900)))
    put("voice", "create-reply-and-full", record(voice_record(2, 1, 0, 30001, 901)) +
        record(voice_record(2, 16, 32, 30001, 900)))
    put("voice", "ping-echo", record(ping, True))


def file_frame(message_id, body):
    """A file-transfer message: big-endian id and total length, then the body."""
    return struct.pack(">II", message_id, 8 + len(body)) + body


def file_seeds():
    head = struct.pack(">QQ", 1, 2) + b"\x04g-01"
    put("file_frames", "answer-and-data", file_frame(10700001, struct.pack(">iIQ", 0, 4096, 8192)) +
        file_frame(10700008, struct.pack(">BII", 0, 0, 3) + b"xyz") +
        file_frame(10700008, struct.pack(">BII", 1, 0, 1) + b"!"))
    put("file_frames", "controls", b"".join(file_frame(10700007, struct.pack(">BI", code, 0)) for code in range(1, 8)))
    entry = struct.pack(">QQ", 1, 2) + b"\x04g-01" + struct.pack(">H", 5) + b"a.txt" + struct.pack(">QQ", 9, 1700000000)
    put("file_frames", "offline-list", file_frame(10700003, struct.pack(">QIII", 1700000000, 0, 0, 2) + entry + entry))
    put("file_frames", "folder-item", file_frame(10700009, head + struct.pack(">H", 0) + struct.pack(">H", 7) +
                                                 b"d/a.txt" + struct.pack(">QIII", 5, 0, 0, 0) + b"\0"))
    put("file_frames", "requests", file_frame(10700005, head + struct.pack(">H", 5) + b"a.txt" + struct.pack(">QI", 9, 1) + b"\0") +
        file_frame(11700004, head + struct.pack(">I", 0) + b"\0") +
        file_frame(10700002, struct.pack(">QII", 1, 0, 50) + b"\0"))
    put("file_frames", "refused-length", struct.pack(">II", 10700009, 0xFFFFFFFF))

    def udp_head(message_id, record):
        return struct.pack("<IIIQ", message_id, 20 + len(record), 7, 99) + record

    name = "report.pdf".encode("utf-16-le").ljust(520, b"\0")
    offer = (struct.pack("<QQI", 1, 2, 0) + bytes(37) + name + struct.pack("<I", 0) + bytes(215) +
             b"0a1b2c3d-0000-1111-2222-333344445555".ljust(37, b"\0") + struct.pack("<Q", 1234))
    put("file_datagram", "offer", udp_head(700410, offer))
    note = struct.pack("<QQ", 2, 1) + b"g-01".ljust(37, b"\0") + struct.pack("<I", 3)
    put("file_datagram", "note", udp_head(700420, note))
    put("file_datagram", "note-with-listener", udp_head(700420, note + bytes([127, 0, 0, 1, 0x12, 0x34])))
    put("file_datagram", "offer-bare", offer)


def file_receive_seeds():
    """Names down every receive road: u8 road, u8 flags, two UTF-16LE names each ended by
    a 0 unit, then the file's bytes."""
    def case(road, flags, first, second=u"", data=b"hello"):
        return (bytes([road, flags]) + first.encode("utf-16-le") + b"\0\0" + second.encode("utf-16-le") + b"\0\0"
                + data)
    climbing = [u"../../../planted.txt", u"..\\..\\..\\planted.txt", u"/tmp/planted.txt", u"..", u"a/../../b.txt",
                u"../" * 8 + u"planted.txt", u"..\\" * 8 + u"planted.txt", u"\\tmp\\planted.txt"]
    roads = {"online": 0, "offline-offer": 1, "offline-list": 2}
    for name, road in roads.items():
        put("file_receive", name + "-plain", case(road, 1, u"report.txt"))
        for i, bad in enumerate(climbing):
            put("file_receive", "%s-climbing-%d" % (name, i), case(road, 0, bad))
    put("file_receive", "relay-folder-plain", case(3, 0, u"Docs", u"sub\\a.txt"))
    put("file_receive", "relay-folder-climbing-item", case(3, 0, u"Docs", u"..\\..\\..\\..\\planted.txt"))
    put("file_receive", "relay-folder-climbing-folder", case(3, 0, u"..\\..\\up", u"a.txt"))
    put("file_receive", "lan-folder-plain", case(4, 0, u"Docs", u"sub/a.txt"))
    put("file_receive", "lan-folder-climbing-item", case(4, 0, u"Docs", u"../../../../planted.txt"))
    put("file_receive", "lan-folder-absolute-item", case(4, 0, u"Docs", u"/tmp/planted.txt"))
    put("file_receive", "picture-png", case(5, 3 << 2, u"F1111111-0000-0000-0000-000000000001"))
    put("file_receive", "picture-climbing", case(5, 3 << 2, u"../../../../../../../../../planted.png"))
    # Eight levels up from the folder or its item, and absolute names, on both folder roads.
    for folder_road, road in (("relay-folder", 3), ("lan-folder", 4)):
        put("file_receive", folder_road + "-climbing-8-item", case(road, 0, u"Docs", u"../" * 8 + u"planted.txt"))
        put("file_receive", folder_road + "-climbing-8-folder", case(road, 0, u"..\\" * 8 + u"up", u"a.txt"))
        put("file_receive", folder_road + "-absolute-folder", case(road, 0, u"/tmp/up", u"a.txt"))
    put("file_receive", "relay-folder-absolute-item", case(3, 0, u"Docs", u"\\tmp\\planted.txt"))
    put("file_receive", "picture-absolute", case(5, 3 << 2, u"/tmp/planted"))


def store_seeds():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "user.db")
        db = sqlite3.connect(path)
        db.execute("pragma page_size=512")
        with open(os.path.join(HERE, "..", "resources", "database", "107.sql")) as f:
            db.executescript(f.read())
        db.execute("insert into ov_user_friend_team(team_id,changeable,team_name) values(1,1,'team')")
        db.commit()
        db.execute("vacuum")
        db.close()
        with open(path, "rb") as f:
            user_db = f.read()
    put("store", "user-db", b"\0" + user_db)
    put("store", "user-db-as-logins", b"\1" + user_db)
    put("store", "header-only", b"\0" + user_db[:100])
    put("store", "empty", b"\0")


def zip_archive(entries, prefix=b"", comment=b""):
    """A ZIP archive written field by field: (name, data, deflate, flags) per entry."""
    out, directory = bytearray(prefix), bytearray()
    for name, data, deflate, flags in entries:
        if deflate:
            z = zlib.compressobj(9, zlib.DEFLATED, -15)
            stored = z.compress(data) + z.flush()
        else:
            stored = data
        crc = zlib.crc32(data)
        method = 8 if deflate else 0
        offset = len(out) - len(prefix)
        out += struct.pack("<IHHHIIIIHH", 0x04034B50, 20, flags, method, 0x00210000, crc, len(stored), len(data),
                           len(name), 0) + name + stored
        directory += struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 0x0314, 20, flags, method, 0x00210000, crc,
                                 len(stored), len(data), len(name), 0, 0, 0, 0, 0o100644 << 16, offset) + name
    start = len(out) - len(prefix)
    out += directory
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(directory), start,
                       len(comment)) + comment
    return bytes(out)


def zip_seeds():
    text = b"the app center's configuration, " * 20
    put("zip", "stored", zip_archive([(b"index.lua", b"return {}", False, 0)]))
    put("zip", "deflated-nested", zip_archive([(b"img/icons/a.png", text, True, 0), (b"img/", b"", False, 0)]))
    put("zip", "prefix-comment", zip_archive([(b"a.txt", text, True, 0)], prefix=b"MZ" + b"\0" * 300,
                                             comment=b"a comment"))
    put("zip", "names", zip_archive([(b"\xd6\xd0\xce\xc4.txt", b"gbk", False, 0),
                                     (b"\xe4\xb8\xad.txt", b"utf-8", False, 1 << 11),
                                     (b"../escape.txt", b"no", False, 0)]))
    good = zip_archive([(b"a.txt", text, True, 0)])
    put("zip", "cut", good[: len(good) // 2] + good[-22:])
    put("zip", "empty", zip_archive([]))


def bridge_seeds():
    """The voice and assistance tasks' packets on the transfer link, after a piece-size byte."""
    def stream(piece, *frames):
        return bytes([piece - 1]) + b"".join(frames)

    me, peer = 42, 0x0000000280000001
    request = frame(2007010, struct.pack("<QQ", peer, me) + bytes(56))
    answer = lambda code: frame(2007020, struct.pack("<QQI", peer, me, code) + bytes(56))
    voice = lambda code: frame(2008000, struct.pack("<QQI", peer, me, code))
    notice = lambda about: frame(2010010, struct.pack("<IIQ", about, 2, peer))
    put("bridge_tasks", "assistance", stream(256, request, answer(0), answer(1), answer(4), notice(2007010)))
    put("bridge_tasks", "voice", stream(256, voice(0), voice(1), voice(10), voice(4), notice(2008000)))
    put("bridge_tasks", "notices-of-others", stream(256, notice(2003010), notice(700410), notice(2007020),
                                                    frame(2010010, struct.pack("<I", 2008000))))
    put("bridge_tasks", "short-bodies", stream(256, frame(2007010, bytes(71)), frame(2007020, bytes(75)),
                                               frame(2008000, bytes(19)), frame(2010010, bytes(15))))
    put("bridge_tasks", "in-pieces", stream(7, request, voice(5), notice(2008000), answer(2)))


def program_pipe_seeds():
    """What the voice client and the assistance program write into their control pipes."""
    def message(id, payload=b"", size=None):
        return struct.pack(">II", id, len(payload) if size is None else size) + payload

    # The voice client: one byte of role (1: we made the call), then id and value pairs.
    note = lambda id, value: struct.pack(">II", id, value)
    put("audio_pipe", "caller-call", bytes([1]) + note(1, 0) + note(4, 0) + note(12, 1) + note(13, 0) +
        note(11, 0) + note(4, 0))
    put("audio_pipe", "callee-unknown-then-error", bytes([0]) + note(7, 5) + b"abcde" + note(4, 0) +
        note(12, 0) + note(10, 3))
    put("audio_pipe", "unknown-past-the-end", bytes([1]) + note(1, 0) + note(200, 0xFFFFFFFF) + b"xyz")
    # The assistance program: one byte of mode (bit 0 start command, bit 1 helped side,
    # bit 2 the occupant question), then its bytes.
    put("assist_pipe", "started-helped", bytes([3]) + struct.pack(">I", 0) + message(38) + message(40) +
        message(41, b"\1") + message(39))
    put("assist_pipe", "start-refused", bytes([1]) + struct.pack(">I", 5) + message(40) + message(41, b"\0"))
    put("assist_pipe", "unknown-and-bodies", bytes([0]) + message(7, b"12345") + message(38, b"ab") +
        message(41, b"\0\1\2") + message(41) + message(99, size=0xFFFFFFFF))
    put("assist_pipe", "occupant", bytes([4]) + struct.pack(">Q", 0x0000000280000001))
    put("assist_pipe", "occupant-cut", bytes([4]) + b"\0\0\0")


if __name__ == "__main__":
    service_seeds()
    transfer_seeds()
    udp_seeds()
    pipe_seeds()
    store_seeds()
    voice_seeds()
    file_seeds()
    file_receive_seeds()
    zip_seeds()
    bridge_seeds()
    program_pipe_seeds()
