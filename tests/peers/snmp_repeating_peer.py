#!/usr/bin/python3
"""A peer that keeps answering an SNMP request: each request that reaches LISTEN_PORT is passed
to the agent at AGENT_HOST:AGENT_PORT, and the agent's reply is sent back to the requester again
and again, every INTERVAL_MS milliseconds (0: as fast as it can), for at most LIFETIME_S seconds.

    snmp_repeating_peer.py LISTEN_PORT AGENT_HOST AGENT_PORT INTERVAL_MS LIFETIME_S

Run it only inside a network namespace made by a test."""

import socket
import sys
import threading
import time


def repeat(sock, reply, requester, interval, deadline):
    while time.monotonic() < deadline:
        try:
            sock.sendto(reply, requester)
        except OSError:
            return
        if interval > 0:
            time.sleep(interval)


def main():
    listen_port, agent_host, agent_port = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    interval, lifetime = int(sys.argv[4]) / 1000.0, float(sys.argv[5])
    deadline = time.monotonic() + lifetime
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("0.0.0.0", listen_port))
    print("ready", flush=True)
    while time.monotonic() < deadline:
        sock.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            request, requester = sock.recvfrom(65535)
        except socket.timeout:
            continue
        agent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        agent.settimeout(2.0)
        try:
            agent.sendto(request, (agent_host, agent_port))
            reply, _ = agent.recvfrom(65535)
        except OSError:
            continue
        finally:
            agent.close()
        print("answering", requester[0], requester[1], flush=True)
        threading.Thread(target=repeat, args=(sock, reply, requester, interval, deadline),
                         daemon=True).start()


if __name__ == "__main__":
    main()
