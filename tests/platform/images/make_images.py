#!/usr/bin/python3
"""Writes the platform suite's test pictures into this folder (Debian's python3-pil).

The pictures are committed; run this only to change them, and update the expectations in
image_decoding_test.cpp with them.
"""
import struct
import zlib

from PIL import Image


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main():
    colours = Image.new("RGB", (4, 2))
    colours.putdata([(255, 0, 0), (0, 255, 0), (0, 0, 255), (10, 20, 30),
                     (255, 255, 255), (0, 0, 0), (200, 100, 50), (1, 2, 3)])
    colours.save("colours.png", optimize=True)

    transparent = Image.new("RGBA", (3, 1))
    transparent.putdata([(255, 0, 0, 0), (0, 0, 255, 255), (0, 0, 0, 128)])
    transparent.save("transparent.png", optimize=True)

    palette = Image.new("P", (2, 1))
    palette.putpalette([255, 0, 0, 0, 0, 255])
    palette.putdata([0, 1])
    palette.save("palette.png")

    grey16 = Image.new("I;16", (2, 1))
    grey16.putdata([0, 65535])
    grey16.save("grey16.png")

    # One 8 x 8 block per colour, without chroma subsampling, so that each block keeps its colour.
    blocks = Image.new("RGB", (16, 8))
    blocks.putdata([(255, 0, 0) if x < 8 else (0, 0, 255) for y in range(8) for x in range(16)])
    blocks.save("blocks.jpg", quality=95, subsampling=0)

    Image.new("RGB", (2, 2), (255, 0, 0)).save("tiny.gif")
    Image.new("RGB", (2, 2), (255, 0, 0)).save("tiny.bmp")

    # A PNG whose header announces 20000 x 15000 pixels, followed by a few bytes of image data.
    header = struct.pack(">IIBBBBB", 20000, 15000, 8, 2, 0, 0, 0)
    with open("huge-header.png", "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
                  + png_chunk(b"IDAT", zlib.compress(b"\0" * 64)))

    # blocks.jpg with its frame header set to 40000 x 30000 (height first).
    with open("blocks.jpg", "rb") as source:
        data = bytearray(source.read())
    frame = data.index(b"\xff\xc0")
    data[frame + 5:frame + 9] = struct.pack(">HH", 30000, 40000)
    with open("huge-header.jpg", "wb") as out:
        out.write(bytes(data))


if __name__ == "__main__":
    main()
