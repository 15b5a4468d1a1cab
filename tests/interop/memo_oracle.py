"""Independent readers and writers of memo fields for the interoperability tests.

Run with /usr/bin/python3 (the interpreter that has Debian's python3-dbfread and python3-dbf).
Memo and key values travel as hex of their stored bytes (code page 437 in the files), so that
the comparison is byte for byte.
  memo_oracle.py dbfread PATH        every record (deleted ones too) read through dbfread
  memo_oracle.py dbf PATH            every record read through dbf
  memo_oracle.py write PATH FORM     write the rows given as JSON on stdin with dbf (db3 or fp):
                                     [{"key": "...", "memo": HEX}, ...] into KEY C(10), NOTE M
Output of the readers: [{"key": HEX, "memo": HEX, "deleted": bool}, ...] in record order.
"""
import json
import sys


def hexof(value):
    if value is None:
        return ""
    if isinstance(value, bytes):
        return value.hex()
    return value.encode("cp437").hex()


def read_dbfread(path):
    from dbfread import DBF

    table = DBF(path, encoding="cp437", load=True, char_decode_errors="strict")
    rows = []
    for deleted, records in ((False, table.records), (True, table.deleted)):
        for r in records:
            rows.append({"key": hexof(r["KEY"].rstrip()), "memo": hexof(r["NOTE"]),
                         "deleted": deleted})
    return rows


def read_dbf(path):
    import dbf

    table = dbf.Table(path, codepage="cp437")
    table.open(dbf.READ_ONLY)
    try:
        return [{"key": hexof(record["key"].rstrip()), "memo": hexof(record["note"]),
                 "deleted": bool(dbf.is_deleted(record))} for record in table]
    finally:
        table.close()


def write_dbf(path, form):
    import dbf

    rows = json.load(sys.stdin)
    table = dbf.Table(path, "key C(10); note M", dbf_type=form, codepage="cp437")
    table.open(dbf.READ_WRITE)
    try:
        for row in rows:
            table.append({"key": row["key"],
                          "note": bytes.fromhex(row["memo"]).decode("cp437")})
    finally:
        table.close()


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "dbfread":
        print(json.dumps(read_dbfread(path)))
    elif mode == "dbf":
        print(json.dumps(read_dbf(path)))
    elif mode == "write":
        write_dbf(path, sys.argv[3])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
