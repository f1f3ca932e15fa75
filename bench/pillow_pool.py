"""The batch as a user would write it with Pillow for many cores: one
process per usable core, LANCZOS to the width, JPEGs decoded with draft at
least twice the target size and saved at quality 100 with full chroma,
PNGs pasted on white and saved as JPEG at Zelkora's default quality, 90
with full chroma."""
import multiprocessing
import os
import sys

from PIL import Image

WIDTH = 780


def convert(job):
    path, target = job
    name = os.path.basename(path)
    stem, extension = os.path.splitext(name)
    image = Image.open(path)
    width, height = image.size
    size = (WIDTH, height * WIDTH // width)
    if width != WIDTH:
        if image.format == "JPEG":
            image.draft("RGB", (2 * size[0], 2 * size[1]))
        image = image.resize(size, Image.LANCZOS)
    if extension.lower() == ".png":
        white = Image.new("RGB", image.size, (255, 255, 255))
        mask = image if image.mode in ("RGBA", "LA") else None
        white.paste(image, (0, 0) + image.size, mask)
        white.save(os.path.join(target, stem + ".jpg"), quality=90, subsampling=0)
    else:
        image.save(os.path.join(target, name), quality=100, subsampling=0)


def main(source, target):
    jobs = [(os.path.join(folder, name), target)
            for folder, _, names in os.walk(source) for name in names
            if os.path.splitext(name)[1].lower() in (".png", ".jpg")]
    with multiprocessing.Pool(len(os.sched_getaffinity(0))) as pool:
        for _ in pool.imap_unordered(convert, jobs, chunksize=2):
            pass


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
