#!/usr/bin/env python3
"""A stand-in for the co-processor's bootloader menu on a terminal.

Usage: kermit_menu.py DIR RECEIVER [ARGS...]

Answers the updater's side of the menu on standard input and output (the
terminal), then runs the Kermit receiver RECEIVER with the terminal as its
line and DIR as its working directory, and reports the install as successful
once the receiver ended well (or as failed). The receiver stores the file in
DIR.
"""
import os
import subprocess
import sys
import time


def say(text):
    os.write(1, text.encode("latin-1"))


def read_byte():
    data = os.read(0, 1)
    if not data:
        sys.exit(1)
    return data


def wait_for(choices):
    while True:
        byte = read_byte()
        if byte in choices:
            return byte


def main():
    directory = sys.argv[1]
    receiver = sys.argv[2:]
    say("\r\nBootloader\r\nEnter 'U' to open the menu\r\n")
    wait_for([b"U"])
    say("\r\nB  Burn NWP\r\n4  Burn M4\r\nb  Change UART Baud Rate\r\n")
    wait_for([b"b"])
    say("\r\n0 9600\r\n1 38400\r\n2 230400\r\n3 460800\r\n4 921600\r\n5 115200\r\n")
    wait_for([b"0", b"1", b"2", b"3", b"4", b"5"])
    # The terminal has no speed of its own: the 'U' that follows comes at the
    # new one, and ours goes back at it for the updater's measurement.
    wait_for([b"U"])
    say("U\r\nBaud Rate was updated successfully!\r\n")
    # The updater answers every piece of text with 'U' until it has seen the
    # confirmation, and drops what comes with it: the menu follows later.
    time.sleep(0.1)
    say("\r\nEnter Next Command\r\n")
    image_type = wait_for([b"B", b"4"])
    if image_type == b"B":
        say("\r\nEnter Wireless Image No(0-f)\r\n")
        wait_for([b"0"])
        say("\r\nSend NWP firmware(*.rps) ")
    else:
        say("\r\nEnter M4 Image No(1-f)\r\n")
        wait_for([b"1"])
        say("\r\nSend MCU firmware(*.rps) ")
    result = subprocess.run(receiver, cwd=directory, stdin=0, stdout=1, stderr=subprocess.DEVNULL)
    say("\r\nUpgradation Successful\r\n" if result.returncode == 0 else "\r\nUpgradation Failed\r\n")
    # The updater resets the co-processor once it has the verdict.
    while True:
        read_byte()


if __name__ == "__main__":
    main()
