#!/usr/bin/python3
"""Builds the packaged fonts from the npm @fontsource packages in node_modules/.

@fontsource ships each weight split by script. Qt picks one file per family and weight, so the
Latin and Cyrillic parts are merged into one TrueType file per weight; otherwise a word with both
scripts would mix two families. Every weight is named as one family with a style of its own: faces
that share both a family and a style name are one face to Qt, which then draws every weight with
whichever file it registered first. Writes assets/fonts/<Family>-<weight>.ttf.
"""
import pathlib
import sys
import tempfile

from fontTools import merge
from fontTools.ttLib import TTFont

ROOT = pathlib.Path(__file__).resolve().parent.parent
SUBSETS = ["latin", "latin-ext", "cyrillic", "cyrillic-ext"]
STYLES = {500: "Medium", 600: "SemiBold", 700: "Bold", 800: "ExtraBold", 900: "Black"}
# family name, package, weights
FAMILIES = [
    ("Nunito", "nunito", [500, 600, 700, 800, 900]),
    ("Rubik", "rubik", [800]),
]


def build(family, package, weight, target):
    source = ROOT / "node_modules" / "@fontsource" / package / "files"
    with tempfile.TemporaryDirectory() as scratch:
        parts = []
        for subset in SUBSETS:
            woff = source / f"{package}-{subset}-{weight}-normal.woff"
            if not woff.exists():
                continue
            font = TTFont(woff)
            font.flavor = None
            part = pathlib.Path(scratch) / f"{subset}.ttf"
            font.save(part)
            parts.append(str(part))
        if not parts:
            sys.exit(f"missing {source}: run scripts/setup")
        merged = merge.Merger().merge(parts)
    style = STYLES[weight]
    names = merged["name"]
    for name_id in (1, 16):
        names.setName(family, name_id, 3, 1, 0x409)
    for name_id in (2, 17):
        names.setName(style, name_id, 3, 1, 0x409)
    names.setName(f"{family} {style}", 4, 3, 1, 0x409)
    names.setName(f"{family}-{style}", 6, 3, 1, 0x409)
    merged["OS/2"].usWeightClass = weight
    merged.save(target)


def main():
    out = ROOT / "assets" / "fonts"
    out.mkdir(parents=True, exist_ok=True)
    for family, package, weights in FAMILIES:
        for weight in weights:
            build(family, package, weight, out / f"{family}-{weight}.ttf")


if __name__ == "__main__":
    main()
