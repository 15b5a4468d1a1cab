"""Independent readers and writers for the interoperability tests.

Run with /usr/bin/python3 (the interpreter that has Debian's python3-dbfread and python3-dbf).
  dbf_oracle.py dbfread PATH       print the table as JSON, read through dbfread
  dbf_oracle.py dbf PATH           print the table as JSON, read through dbf
  dbf_oracle.py write PATH FORM    write the rows given as JSON on stdin with dbf
                                   (FORM: db3, fp or vfp)
Output: {"fields": [{"name", "type", "length", "decimals"}],
         "records": [{"deleted": bool, "values": {NAME: value}}]}
Character values are right-trimmed; dates are "YYYY-MM-DD" or null.
"""
import datetime
import decimal
import json
import sys


def norm(value):
    if isinstance(value, (datetime.datetime, datetime.date)):
        return value.isoformat()[:10]
    if isinstance(value, decimal.Decimal):
        return float(value)
    if isinstance(value, bytes):
        return value.decode("latin-1")
    if isinstance(value, str):
        return value.rstrip()
    return value


def read_dbfread(path):
    from dbfread import DBF

    table = DBF(path, encoding="cp437", load=True, ignore_missing_memofile=True)
    fields = [{"name": f.name, "type": f.type, "length": f.length, "decimals": f.decimal_count}
              for f in table.fields]
    records = [{"deleted": False, "values": {k: norm(v) for k, v in r.items()}}
               for r in table.records]
    records += [{"deleted": True, "values": {k: norm(v) for k, v in r.items()}}
                for r in table.deleted]
    return {"fields": fields, "records": records}


def read_dbf(path):
    import dbf

    table = dbf.Table(path, codepage="cp437")
    table.open(dbf.READ_ONLY)
    try:
        fields = []
        for name in table.field_names:
            info = table.field_info(name)
            fields.append({"name": name.upper(), "type": chr(info.field_type),
                           "length": info.length, "decimals": info.decimal})
        records = []
        for record in table:
            values = {name.upper(): norm(record[name]) for name in table.field_names}
            records.append({"deleted": bool(dbf.is_deleted(record)), "values": values})
        return {"fields": fields, "records": records}
    finally:
        table.close()


def write_dbf(path, form):
    import dbf

    spec = json.load(sys.stdin)
    table = dbf.Table(path, "; ".join(spec["fields"]), dbf_type=form, codepage="cp437")
    table.open(dbf.READ_WRITE)
    try:
        for row in spec["rows"]:
            values = {}
            for name, value in row["values"].items():
                if isinstance(value, str) and len(value) == 10 and value[4] == "-" and value[7] == "-":
                    value = datetime.date.fromisoformat(value)
                values[name.lower()] = value
            table.append(values)
            if row.get("deleted"):
                dbf.delete(table[-1])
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
