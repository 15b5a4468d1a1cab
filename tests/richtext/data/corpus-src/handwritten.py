#!/usr/bin/python3
"""Writes the corpus files that imitate classic rich-edit controls: code-page escapes, \\uN
with fallbacks, \\pn numbering with \\pntext labels, a picture group, ignorable destinations."""
import struct
import sys
import zlib

out_dir = sys.argv[1] if len(sys.argv) > 1 else '.'


def esc(s, cp):
    """Every byte of a non-ASCII character as \\'hh, as rich-edit controls write them."""
    out = ''
    for ch in s:
        if ord(ch) < 0x80:
            out += ch
        else:
            out += ''.join("\\'%02x" % b for b in ch.encode(cp))
    return out


def png():
    raw = b''.join(b'\x00' + b'\xff\x00\x00' * 2 for _ in range(2))

    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def write(name, text):
    with open(f'{out_dir}/{name}', 'w', newline='\r\n', encoding='ascii') as f:
        f.write(text)


hexpng = png().hex()
write('richedit-classic.rtf', r"""{\rtf1\ansi\ansicpg1252\deff0\deflang1033{\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\fnil\fcharset2 Symbol;}{\f2\froman\fprq2\fcharset0 Times New Roman;}}
{\colortbl ;\red255\green0\blue0;\red0\green128\blue0;}
{\*\generator Msftedit 5.41.21.2510;}\viewkind4\uc1\pard\f0\fs20 Meeting notes for Andr\'e9 \endash  \'93quoted\'94 text\par
\cf1\b Urgent:\cf0\b0  call the \i supplier\i0  about the \ul invoice\ulnone .\par
Logo: {\pict\pngblip\picw53\pich53\picwgoal300\pichgoal300 
""" + "\n".join(hexpng[i:i + 64] for i in range(0, len(hexpng), 64)) + r"""
} after the logo\par
{\pntext\f1\'b7\tab}{\*\pn\pnlvlblt\pnf1\pnindent0{\pntxtb\'b7}}\fi-720\li720 first point\par
{\pntext\f1\'b7\tab}second point with \cf2 green\cf0  word\par
\pard\f2\fs24 Euro \'80 and \u8364? and \u-10179?\u-8704? smile\par
\pard\qc centred \u1087?\u1088?\u1080?\u1074?\u1077?\u1090?\par
\pard\f0\fs20 x\tab y\par
}
""")

write('richedit-charsets.rtf', r"""{\rtf1\ansi\ansicpg1251\deff0{\fonttbl{\f0\fswiss\fcharset204 Arial;}{\f1\froman\fcharset161 Times New Roman Greek;}{\f2\fnil\fcharset128 MS Gothic;}{\f3\fswiss\fcharset238 Arial CE;}{\f4\fswiss\fcharset0 Arial;}{\f5\fnil Courier;}}
{\*\generator Riched20 5.50.99.2050;}\viewkind4\uc1\pard\lang1049\f0\fs20 """ + esc("Привет, мир!", 'cp1251') + r"""\par
\f1 """ + esc("Καλημέρα κόσμε", 'cp1253') + r"""\par
\f2 """ + esc("日本語のテキスト", 'cp932') + r"""\par
\f3 """ + esc("Zażółć gęślą jaźń", 'cp1250') + r"""\par
\f4 """ + esc("Café crème", 'cp1252') + r"""\par
\f5 """ + esc("Документ", 'cp1251') + r"""\par
\f4\uc2\u26085""" + esc("日", 'cp932') + r"""\u26412""" + esc("本", 'cp932') + r""" done\par
\uc0\u8364 x\u8482 y\par
}
""")

write('richedit-numbering.rtf', r"""{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fnil\fcharset0 Tahoma;}}
{\colortbl ;\red0\green0\blue255;}
{\*\generator Riched20 10.0.19041;}\viewkind4\uc1
\pard\f0\fs17 Tasks:\par
{\pntext\f0 1.\tab}{\*\pn\pnlvlbody\pnf0\pnindent0\pnstart1\pndec{\pntxta.}}\fi-360\li720 Buy\~stamps\par
{\pntext\f0 2.\tab}Re\-new the pass\-port\par
{\pntext\f0 3.\tab}Check e\_mail\par
\pard\tx1440\tqr\tx4320 Name\tab Amount\tab 12.00\par
{\*\unknowndest should not show}Unknown \foo123 words\bar are skipped.\par
{\field{\*\fldinst{HYPERLINK "http://example.com/"}}{\fldrslt{\ul\cf1 example link}}} follows.\par
{\b bold {\i bold italic} bold} plain\par
}
""")
