#!/usr/bin/python3
"""Writes the seed corpora of the harnesses (corpus/<harness>/). It overwrites the seeds it
makes and leaves every other file alone (the regression seeds). The cabinet seeds need the
gcab tool."""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def put(harness, name, data):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- HTTP replies: the first byte is the harness's control byte ----
def http_seeds():
    state = '{"power_mode":"on","input_mode":"NETWORK1","av_mute":"off"}'
    replies = {
        "length": "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        "Content-Length: %d\r\n\r\n%s" % (len(state), state),
        "chunked": "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        '5;x=y\r\n{"a":\r\n4\r\n"b"}\r\n0\r\nTrailer: 1\r\n\r\n',
        "until_close": "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + state,
        "created": "HTTP/1.1 201 Created\r\nLocation: http://10.0.0.5/service/projection/17\r\n"
        "Content-Length: 0\r\n\r\n",
        "no_content": "HTTP/1.1 204 No Content\r\n\r\n",
        "continue": "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 403 Forbidden\r\n"
        'Content-Length: 41\r\n\r\n{"errors":[{"message":"exclusive_mode"}]}',
        "bare_status": "HTTP/1.0 500\r\n\r\n",
    }
    for name, reply in replies.items():
        put("fuzz_http_reply", name, b"\x00" + reply.encode())
        put("fuzz_http_reply", name + "_pieces", b"\x0b" + reply.encode())
    put("fuzz_http_reply", "head", b"\x41" + replies["length"].encode())
    prop = '{"resolution":"WXGA","model_name":"VT KR7310Z"}'
    put("fuzz_http_reply", "property",
        b"\x80" + ("HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(prop), prop)).encode())


def json_seeds():
    put("fuzz_projector_json", "state",
        '{"power_mode":"standby","input_mode":"NETWORK1","av_mute":"off"}')
    put("fuzz_projector_json", "property",
        '{"resolution":"XGA","model_name":"VT KR7310Z","n":1.5e3}')
    put("fuzz_projector_json", "errors", '{"errors":[{"message":"exclusive_mode"},{"code":4}]}')
    put("fuzz_projector_json", "location", "http://10.0.0.5/service/projection/17")
    put("fuzz_projector_json", "nested",
        '[{"a":[true,false,null,-0.5e-3]},"\\u00e9\\ud83d\\ude00"]')


# ---- SNMPv1 replies, BER by hand ----
def tlv(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([tag, n])
    elif n < 0x100:
        head = bytes([tag, 0x81, n])
    else:
        head = bytes([tag, 0x82]) + struct.pack(">H", n)
    return head + body


def ber_int(v):
    return tlv(0x02, v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big", signed=True))


def ber_oid(text):
    parts = [int(p) for p in text.strip(".").split(".")]
    body = bytes([40 * parts[0] + parts[1]])
    for p in parts[2:]:
        chunk = [p & 0x7F]
        p >>= 7
        while p:
            chunk.insert(0, 0x80 | (p & 0x7F))
            p >>= 7
        body += bytes(chunk)
    return tlv(0x06, body)


def snmp_reply(bindings, version=0, error=0):
    varbinds = b"".join(tlv(0x30, ber_oid(o) + v) for o, v in bindings)
    pdu = tlv(0xA2, ber_int(1234) + ber_int(error) + ber_int(0) + tlv(0x30, varbinds))
    return tlv(0x30, ber_int(version) + tlv(0x04, b"public") + pdu)


def snmp_seeds():
    projector = ".1.3.6.1.4.1.32473.3.2.1.10."
    orlune = [
        (".1.3.6.1.2.1.1.2.0", ber_oid(".1.3.6.1.4.1.32473.1.7")),
        (projector + "1", tlv(0x04, b"1")),
        (projector + "2", tlv(0x04, "Hall \u00e9 2".encode())),
        (projector + "3", tlv(0x04, b"4821")),
    ]
    put("fuzz_snmp_reply", "orlune", snmp_reply(orlune))
    put("fuzz_snmp_reply", "vintra", snmp_reply(orlune[:3]))
    put("fuzz_snmp_reply", "foreign",
        snmp_reply([(".1.3.6.1.2.1.1.2.0", ber_oid(".1.3.6.1.4.1.8072.3.2.10"))]))
    put("fuzz_snmp_reply", "no_such_name", snmp_reply(orlune[:1], error=2))
    put("fuzz_snmp_reply", "integer_flag",
        snmp_reply([(projector + "1", ber_int(1)), (projector + "2", tlv(0x05, b""))]))
    put("fuzz_snmp_reply", "v2c", snmp_reply(orlune, version=1))


def settings_seeds():
    put("fuzz_simple_data", "object",
        b'\x00{"current_version":"1.0.0.0","hires":"true","sound":"false"}')
    put("fuzz_simple_data", "mixed",
        b'\x00 {"a":[1,2.5,-3e2],"b":{"c":null},"d":"\\u0001\\"x\\\\"}\n')
    put("fuzz_simple_data", "set_values", b"\x01\x03key\x05value\x00\x01\xff\x02")
    put("fuzz_applog_settings", "defaults",
        '{"log_compress":"true","log_encrypt":"true","log_filename":"","log_folder_size":"50",'
        '"log_level":"0","log_output":"2","log_path":"log","log_path_relative":"true",'
        '"log_size":"10"}')
    put("fuzz_applog_settings", "custom",
        '{"log_level":"5","log_output":"3","log_path":"/var/tmp/skv","log_path_relative":"false",'
        '"log_filename":"run","log_size":"0","log_folder_size":"255","log_compress":"false",'
        '"log_encrypt":"false","log_key":"Another key text"}')
    put("fuzz_applog_settings", "broken", '{"log_level":"99999999999999999999"')
    put("fuzz_user_settings", "settings",
        '{"current_version":"1.2.3.4","store_projection_history":"true","transmit_high_res":"false",'
        '"transmit_sound":"true","wlan_adapter_guid":"{4F1C2A3B-5D6E-4F70-8192-A3B4C5D6E7F8}",'
        '"wlan_adapter_name":"wlan0"}')
    put("fuzz_user_settings", "odd", '{"current_version":"99999999999.-1.x","wlan_adapter_guid":"{x}"}')
    put("fuzz_projection_history", "history",
        '{"direct_input":"Hall 2","use_ip_range":"true","ip_range_start":"10.0.0.1",'
        '"ip_range_end":"10.0.0.254","ui_mainview_mode":"1","ui_discovery_mode":"0",'
        '"name1":"Hall 2","code1":"4821","ip1":"10.0.0.5","port1":"80","ssid1":"",'
        '"internal_unique_id1":"4821Hall 2","is_infra_projector1":"true",'
        '"name2":"","code2":"","ip2":"192.168.0.9","port2":"8080","ssid2":"VTS0abc",'
        '"internal_unique_id2":"x","is_infra_projector2":"false"}')
    put("fuzz_projection_history", "broken", '{"ui_mainview_mode":"7","ip1":"300.1.1.1"}')
    put("fuzz_adhoc_settings", "static",
        '{"dot11_bss_type":"1","dot11_ssid":"Office","enabled_dhcp":"false",'
        '"gateway":"10.0.0.1","ip_address":"10.0.0.20","profile_name":"Office",'
        '"profile_to_delete":"VTS0123456","subnet_mask":"255.255.255.0",'
        '"wlan_adapter_guid":"{4F1C2A3B-5D6E-4F70-8192-A3B4C5D6E7F8}","wlan_adapter_name":"wlan0"}')
    put("fuzz_adhoc_settings", "dhcp",
        '{"dot11_bss_type":"0","dot11_ssid":"","enabled_dhcp":"true","gateway":"",'
        '"ip_address":"","profile_name":"","profile_to_delete":"VTS1x","subnet_mask":"",'
        '"wlan_adapter_guid":"{4f1c2a3b-5d6e-4f70-8192-a3b4c5d6e7f8}","wlan_adapter_name":"w"}')
    put("fuzz_debug_ini", "video",
        "; capture tuning\n[Video]\nFrameRate=30\nVideoQuality=80\nCustomQT=2\nDCTMethod=0\n"
        "I-Only=1\nChange16bpp=1\nUseCaptureThread=1\nWaitBeforeFillBuffer=0\n")
    put("fuzz_debug_ini", "case",
        "[video]\r\nframerate = 7\r\ncustomqt=3\r\nvideoquality=-5\r\n[Other]\nx=y\n")


# ---- Slidepress destination file: the first byte picks the key and the form ----
def scramble(data, xor=0xA5, rotate=3):
    plain = b"fillerAB#" + data
    return bytes((((b >> rotate) | (b << (8 - rotate))) & 0xFF) ^ xor for b in plain)


def destination_seeds():
    records = (
        "LIST:[0]\n[DISP_NAME]Office share\n[Destination]\\\\server\\slides\\today\n"
        "[Authentication]TRUE\n[ID]alice\n[Password]s3cret\n"
        "LIST:[1]\n[DISP_NAME]FTP \u00e9t\u00e9\n[Destination]ftp://10.0.0.7:2121/up/\n"
        "[Authentication]FALSE\n[ID]\n[Password]\n"
    ).encode()
    put("fuzz_destination_file", "plain", b"\x01" + records)
    put("fuzz_destination_file", "scrambled", b"\x00" + scramble(records))
    put("fuzz_destination_file", "gaps", b"\x01LIST:[3]\n[ID]x\nLIST:[10]\n[DISP_NAME]y\n")
    # Written by an earlier version: control characters inside the values.
    put("fuzz_destination_file", "control",
        b"\x01LIST:[0]\n[DISP_NAME]Hall\r\n[Destination]ftp://h/\t\n[Authentication]TRUE\n"
        b"[ID]a\x1bb\n[Password]p\x7f\nLIST:[1]\n[DISP_NAME]Room\n[Destination]x\n")


# ---- KWPF chunks ----
def kwpf(fourcc, payload, start=0, stop=450000, rect=None):
    header_length = 44 if rect else 36
    head = struct.pack(">I4s4sQQBBHI", header_length + len(payload), b"kwpf", fourcc, start,
                       stop, 0, 1 if rect else 0, 1 if rect else 0, header_length)
    if rect:
        head += struct.pack(">HHHH", *rect)
    return head + payload


def kwpf_seeds():
    jpeg = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9"
    put("fuzz_kwpf_chunk", "picture", kwpf(b"jpeg", jpeg))
    put("fuzz_kwpf_chunk", "displacement",
        kwpf(b"jpeg", jpeg + b"\x00\x00\x00", rect=(16, 32, 64, 48)))
    mp2 = b"\xff\xfd\x84\x00" + b"\x55" * (144 * 128000 // 48000 - 4)
    put("fuzz_kwpf_chunk", "sound", kwpf(b"mp2 ", mp2) + kwpf(b"mp2 ", mp2, 450000, 690000))


# ---- PJLink: [call selectors][greeting and replies][call count][password flag] ----
def pjlink_seeds():
    replies = ("PJLINK 0\r%1POWR=1\r%1INPT=31\r%1AVMT=30\r%1CLSS=1\r%1ERST=000000\r"
               "%1INF1=Maker\r%1INF2=Model\r%1INFO=Other\r%1NAME=Hall 2\r%1LAMP=1200 1 300 0\r"
               "%1INST=11 12 31 32 51\r%1POWR=OK\r")
    put("fuzz_pjlink", "queries", bytes(range(0, 12)) + replies.encode() + bytes([12, 0]))
    auth = "PJLINK 1 498e4a67\r%1POWR=ERRA\rPJLINK ERRA\r%1INPT=ERR2\r%1AVMT=ERR3\r"
    put("fuzz_pjlink", "password", bytes([11, 12, 13, 14]) + auth.encode() + bytes([4, 1]))
    put("fuzz_pjlink", "errors", bytes([0, 4, 9, 10, 15]) +
        b"PJLINK 0\r%1POWR=ERR1\r%1ERST=2\r%1LAMP=x\r%1INST=\r%1TSBI=ERR4\r" + bytes([5, 0]))


def cabinet_seeds():
    """Cabinets made by gcab: a compressed one with a folder, a stored one, and two whose
    entry names were edited afterwards into a climbing and an absolute name."""
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "sub"))
        files = {"index.html": "index page\n", "sub/help.txt": "help text " * 50, "aa.txt": "x"}
        for name, text in files.items():
            with open(os.path.join(tmp, name), "w") as f:
                f.write(text)
            os.utime(os.path.join(tmp, name), (1700000000, 1700000000))  # the same seeds each time
        commands = {
            "mszip": ["gcab", "-c", "-z", "mszip.cab", "index.html", "sub/help.txt"],
            "stored": ["gcab", "-c", "stored.cab", "aa.txt"],
            "one": ["gcab", "-c", "-z", "one.cab", "sub/help.txt"],
        }
        made = {}
        for name, command in commands.items():
            subprocess.run(command, cwd=tmp, check=True)
            with open(os.path.join(tmp, name + ".cab"), "rb") as f:
                made[name] = f.read()
    put("fuzz_cabinet", "mszip", made["mszip"])
    put("fuzz_cabinet", "stored", made["stored"])
    put("fuzz_cabinet", "climbing", made["one"].replace(b"sub\\help.txt", b"..\\\\help.txt"))
    put("fuzz_cabinet", "absolute", made["stored"].replace(b"aa.txt", b"/a.txt"))


def system_table_seeds():
    """The kernel's route and wireless tables, ICMP echo replies and Slidepress.conf."""
    route = ("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
             "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
             "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n")
    put("fuzz_route_table", "eth0_default", "\x00" + route)
    put("fuzz_route_table", "wlan0_default", "\x01" + route.replace("eth0", "wlan0"))
    put("fuzz_route_table", "first_named", "\x03" + route.replace("eth0", "enp0s3"))
    put("fuzz_route_table", "no_gateway_flag", "\x00" + route.replace("0003", "0001"))
    put("fuzz_route_table", "short_rows", "\x00" + route.split("\n")[0] + "\neth0\t00000000\n")

    wireless = ("Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
                " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n")
    put("fuzz_wireless_table", "one", wireless +
        "wlan0: 0000   54.  -56.  -256        0      0      0      0      0        0\n")
    put("fuzz_wireless_table", "unsigned_level", wireless +
        "wlp2s0: 0000   70   200   0        0      0      0      0      0        0\n")
    put("fuzz_wireless_table", "two_and_bad", wireless +
        "wlan0: 0000   54.  -30.  -256  0 0 0 0 0 0\n"
        "  bad name: 0000 1. -40. 0\nwlan1: 0000 0 0. 0\nwlan2: 0000 1 x.\n")
    put("fuzz_wireless_table", "empty", wireless)

    echo = bytes([0, 0, 0x55, 0xaa, 0x12, 0x34, 0, 7]) + b"data"
    ip = bytes([0x45, 0, 0, 28 + 4, 0, 0, 0, 0, 64, 1, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1])
    put("fuzz_icmp_reply", "datagram_reply", bytes([0, 0]) + echo)
    put("fuzz_icmp_reply", "raw_reply", bytes([1, 0]) + ip + echo)
    put("fuzz_icmp_reply", "raw_options", bytes([1, 0]) + bytes([0x46]) + ip[1:] + bytes(4) + echo)
    put("fuzz_icmp_reply", "other_sequence", bytes([0, 1]) + echo)
    put("fuzz_icmp_reply", "request", bytes([1, 0]) + ip + bytes([8]) + echo[1:])

    put("fuzz_slidepress_conf", "both", "# scrambling key\nProfileKeyXor=0x5A\nProfileKeyRotate=5\n")
    put("fuzz_slidepress_conf", "spaces", "  ProfileKeyXor = 200 # decimal\r\nProfileKeyRotate\t=\t0\r\n")
    put("fuzz_slidepress_conf", "out_of_range", "ProfileKeyXor=256\nProfileKeyRotate=8\nProfileKeyXor=-1\n"
        "ProfileKeyRotate=07\nUnknown=1\n=\nProfileKeyXor\n")


if __name__ == "__main__":
    system_table_seeds()
    http_seeds()
    json_seeds()
    snmp_seeds()
    settings_seeds()
    destination_seeds()
    kwpf_seeds()
    pjlink_seeds()
    cabinet_seeds()
