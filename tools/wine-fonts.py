#!/usr/bin/env python3
"""Writes a registry file for wine that shows Chinese text with WenQuanYi Micro Hei (package
fonts-wqy-microhei): the fonts the dialog asks for are replaced by it, and the system's dialog fonts
fall back to it for the characters they lack. wine-fonts.py OUT.reg (UTF-16, for `regedit /S`)."""
import sys

FONT = "WenQuanYi Micro Hei"
LINK = "wqy-microhei.ttc," + FONT


def multi_sz(text):
    data = (text + "\0\0").encode("utf-16-le")
    return "hex(7):" + ",".join("%02x" % b for b in data)


lines = ["Windows Registry Editor Version 5.00", "",
         r"[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]"]
for name in ["Microsoft YaHei", "微软雅黑", "SimSun", "宋体", "NSimSun", "新宋体"]:
    lines.append('"%s"="%s"' % (name, FONT))
lines += ["", r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]"]
for name in ["Tahoma", "Microsoft Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Segoe UI"]:
    lines.append('"%s"=%s' % (name, multi_sz(LINK)))
with open(sys.argv[1], "wb") as f:
    f.write("\r\n".join(lines + [""]).encode("utf-16"))
