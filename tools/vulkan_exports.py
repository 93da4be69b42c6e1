#!/usr/bin/env python3
"""Writes platform/vulkan_exports_win32.inc: one forwarding line for every
function the Vulkan loader DLL exports (the core versions 1.0 to 1.3 and the
surface, swapchain and Win32 surface extensions), taken from the Vulkan
headers. Run again after the headers gain a core version:

    tools/vulkan_exports.py /usr/include/vulkan > platform/vulkan_exports_win32.inc
"""
import re
import sys

SECTIONS = ["VK_VERSION_1_0", "VK_VERSION_1_1", "VK_VERSION_1_2", "VK_VERSION_1_3",
            "VK_KHR_surface", "VK_KHR_swapchain", "VK_KHR_win32_surface"]


def prototypes(text):
    # Each section starts with "#define <name> 1"; its prototypes follow until
    # the next section's define.
    out = []
    starts = [(m.start(), m.group(1)) for m in re.finditer(r"^#define (VK_[A-Za-z0-9_]+) 1$", text, re.M)]
    for i, (pos, name) in enumerate(starts):
        if name not in SECTIONS:
            continue
        end = starts[i + 1][0] if i + 1 < len(starts) else len(text)
        body = text[pos:end]
        for m in re.finditer(r"VKAPI_ATTR\s+(.+?)\s+VKAPI_CALL\s+(vk\w+)\s*\((.*?)\);", body, re.S):
            ret, fn, params = m.group(1), m.group(2), " ".join(m.group(3).split())
            out.append((ret, fn, params))
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "/usr/include/vulkan"
    text = open(folder + "/vulkan_core.h").read() + open(folder + "/vulkan_win32.h").read()
    print("// Made by tools/vulkan_exports.py from the Vulkan headers: every function")
    print("// vulkan-1.dll exports, as MVL_VK_EXPORT(result, name, parameters, arguments).")
    for ret, fn, params in prototypes(text):
        if params == "void":
            decl, args = "()", "()"
        else:
            pieces = [p.strip() for p in params.split(",")]
            names = [re.search(r"(\w+)(\s*\[\w*\])?$", p).group(1) for p in pieces]
            decl, args = "(" + ", ".join(pieces) + ")", "(" + ", ".join(names) + ")"
        print(f"MVL_VK_EXPORT({ret}, {fn}, {decl}, {args})")


main()
