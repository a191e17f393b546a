#!/usr/bin/python3
# movie_check.py GIF PNG FRAMES: decodes the movie with PIL, independently of the encoder, and
# prints one line of what it found: "frames N clears C", or "FAIL: why".
#   - N frames, FRAMES of them expected (-1: any);
#   - every frame 640 x 480, with no transparent index, in the 16 colours of the PNG snapshot's
#     palette exactly (the GIF's one colour table holds those 16, in order);
#   - each frame after the first stores only the rectangle that changed since the frame
#     before (1 x 1 when none did), the first the whole screen;
#   - the last frame, composed over the ones before, equals the snapshot pixel for pixel;
#   - C: the frames whose picture has fewer lit pixels than the one before (a clear of the
#     screen: without one, trails only grow).
import sys

from PIL import Image, ImageChops, ImageSequence


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


gif_path, png_path, want = sys.argv[1], sys.argv[2], int(sys.argv[3])
png = Image.open(png_path)
colours = png.getpalette()[:48]
gif = Image.open(gif_path)
if gif.size != (640, 480):
    fail("screen of %s" % (gif.size,))
if len(gif.getpalette()) != 48 or gif.getpalette() != colours:
    fail("palette is not the 16 colours of the screen: %s" % gif.getpalette())
rgb = {tuple(colours[i:i + 3]) for i in range(0, 48, 3)}
black = tuple(colours[0:3])
frames, clears, lit, last, before = 0, 0, -1, None, None
for frame in ImageSequence.Iterator(gif):
    frames += 1
    stored = frame.tile[0][1] if frame.tile else None
    if "transparency" in frame.info:
        fail("frame %d has a transparent index" % frames)
    if frame.size != (640, 480):
        fail("frame %d is %s" % (frames, frame.size))
    picture = frame.convert("RGB")
    if before is None:
        changed = (0, 0, 640, 480)
    else:
        changed = ImageChops.difference(picture, before).getbbox() or (0, 0, 1, 1)
    if stored is not None and tuple(stored) != changed:
        fail("frame %d stores %s, the change was %s" % (frames, stored, changed))
    before = picture
    counts = {colour: n for n, colour in picture.getcolors(256)}
    if not set(counts) <= rgb:
        fail("frame %d has colours beyond the 16" % frames)
    now = 640 * 480 - counts.get(black, 0)
    if now < lit:
        clears += 1
    lit, last = now, picture
if want >= 0 and frames != want:
    fail("%d frames, not %d" % (frames, want))
if ImageChops.difference(last, png.convert("RGB")).getbbox() is not None:
    fail("the last frame is not the snapshot")
print("frames %d clears %d" % (frames, clears))
