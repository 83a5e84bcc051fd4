"""The format written out literally, slowly: what the module is held to
beside the native program."""


def checksum(data, start=0):
    c = start
    for b in data:
        c = ((c << 1) & 0xFFFFFF) | (c >> 23)
        c = (c + b) & 0xFFFFFF
    return c
