#!/usr/bin/env python3
"""Writes the neutral sample data of the built-in archive into data/.

The real definitions headers and vehicle colour tables are game data that operators supply
by placing their own files in the server folder. These samples only keep the syntax and the
sizes the server expects: made-up enumerations, made-up model ids and palette indices.
Deterministic: running it again gives the same files.
"""
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data")

# (file, data lines, first sample model id) per title; the fourth title's table is empty.
COLOUR_TABLES = [
    ("vehiclecolours.conf", 257, 400),
    ("vehiclecolours_bex.conf", 523, 130),
    ("vehiclecolours_cor.conf", 1158, 2000),
]

HEADERS = [
    ("OrdexAlbEnums.h", "ALB", 400),
    ("OrdexBexEnums.h", "BEX", 130),
    ("OrdexCorEnums.h", "COR", 2000),
    ("OrdexDunEnums.h", "DUN", 5000),
]


class Generator:
    """A small linear congruential generator, so the output never depends on Python's."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 1103515245 + 12345) % (1 << 31)
        return (self.state >> 8) % bound


def colour_table(name, data_lines, first_model):
    random = Generator(data_lines)
    lines = ["# SAMPLE vehicle colour table: made-up model ids and palette indices, not game data."]
    model = first_model
    written = 0
    while written < data_lines:
        lines.append("# sample model %d" % model)
        for _ in range(min(1 + random.next(8), data_lines - written)):
            colours = [random.next(256) for _ in range(4 if random.next(3) == 0 else 2)]
            lines.append(" ".join(str(value) for value in [model] + colours))
            written += 1
        model += 1
    write(name, lines)


def header(name, prefix, first_model):
    lines = [
        "// SAMPLE definitions header: made-up enumerations, not game data.",
        "#pragma once",
        "",
        "enum eSample%sVehicleModel : uint32_t" % prefix.capitalize(),
        "{",
    ]
    lines += ["\t%s_SAMPLE_VEHICLE_%d = %d," % (prefix, index, first_model + index * 3) for index in range(8)]
    lines += [
        "};",
        "",
        "enum eSample%sWeapon : signed int" % prefix.capitalize(),
        "{",
        "\t%s_SAMPLE_WEAPON_UNARMED," % prefix,
        "\t%s_SAMPLE_WEAPON_MELEE," % prefix,
        "\t%s_SAMPLE_WEAPON_PISTOL = 0x16," % prefix,
        "\t%s_SAMPLE_WEAPON_RIFLE," % prefix,
        "\t%s_SAMPLE_WEAPON_DEFAULT = %s_SAMPLE_WEAPON_PISTOL," % (prefix, prefix),
        "};",
        "",
        "enum eSample%sPickupType" % prefix.capitalize(),
        "{",
        "\t/* kinds of sample pickups */",
        "\t%s_SAMPLE_PICKUP_NONE," % prefix,
        "\t%s_SAMPLE_PICKUP_ONCE = 2," % prefix,
        "\t%s_SAMPLE_PICKUP_RESPAWNING," % prefix,
        "};",
    ]
    write(os.path.join("OrdexInterface", name), lines)


def write(relative, lines):
    path = os.path.join(ROOT, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as file:
        file.write("\n".join(lines) + "\n")


def main():
    for name, data_lines, first_model in COLOUR_TABLES:
        colour_table(name, data_lines, first_model)
    write("vehiclecolours_dun.conf", ["# SAMPLE vehicle colour table of the fourth title: it has no colour data."])
    for name, prefix, first_model in HEADERS:
        header(name, prefix, first_model)


if __name__ == "__main__":
    main()
