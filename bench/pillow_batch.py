"""The same job as a short Pillow script: resize every PNG and JPEG to a
width with LANCZOS; JPEGs saved at quality 100, PNGs pasted on white and
saved as JPEG."""
import os
import sys

from PIL import Image

WIDTH = 780


def main(source, target):
    for folder, _, names in os.walk(source):
        for name in names:
            stem, extension = os.path.splitext(name)
            if extension.lower() not in (".png", ".jpg"):
                continue
            image = Image.open(os.path.join(folder, name))
            width, height = image.size
            if width != WIDTH:
                image = image.resize((WIDTH, height * WIDTH // width), Image.LANCZOS)
            if extension.lower() == ".png":
                white = Image.new("RGB", image.size, (255, 255, 255))
                mask = image if image.mode in ("RGBA", "LA") else None
                white.paste(image, (0, 0) + image.size, mask)
                white.save(os.path.join(target, stem + ".jpg"))
            else:
                image.save(os.path.join(target, name), quality=100)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
