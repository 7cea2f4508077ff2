"""pyodbc doing the same work, run with the system's /usr/bin/python3.

    python3 pyodbc_bench.py fetchall connection-string
        select * from t with fetchall(); prints "rows cols"
    python3 pyodbc_bench.py small connection-string count
        count times select ? with the counter; prints the sum of the values
    python3 pyodbc_bench.py insert connection-string count
        count inserts with executemany in one transaction; prints the
        number of rows inserted
    python3 pyodbc_bench.py insert-fast connection-string count
        the same with fast_executemany: the rows sent as arrays of
        parameters
"""

import sys

import pyodbc


def is_ansi_postgresql(cnxn):
    """Whether the connection runs through PostgreSQL's ANSI driver
    (psqlodbca), asked of the connection itself: the connection string may
    name the driver by its library or by its odbcinst.ini name, such as
    DRIVER={PostgreSQL ANSI}."""
    dbms = cnxn.getinfo(pyodbc.SQL_DBMS_NAME) or ""
    driver = cnxn.getinfo(pyodbc.SQL_DRIVER_NAME) or ""
    return dbms == "PostgreSQL" and driver.lower().startswith("psqlodbca")


def main():
    mode, connstr = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    # Reads run with autocommit on, as Pelmara's connections do: with it
    # off, SQLite's driver holds a whole result even with StepAPI=1 (it
    # steps only outside a transaction), which the two would not share.
    # The inserts run in one transaction, as Pelmara's do.
    cnxn = pyodbc.connect(connstr, autocommit=mode in ("fetchall", "small"))
    if is_ansi_postgresql(cnxn):
        # PostgreSQL's ANSI driver cannot give text as SQL_C_WCHAR, which
        # pyodbc asks for by default (07006): pyodbc's own advice for it is
        # UTF-8 through SQL_C_CHAR.
        cnxn.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
        cnxn.setdecoding(pyodbc.SQL_WCHAR, encoding="utf-8")
        cnxn.setencoding(encoding="utf-8")
    cur = cnxn.cursor()
    if mode == "fetchall":
        cur.execute("select * from t")
        rows = cur.fetchall()
        print(len(rows), len(rows[0]) if rows else 0)
    elif mode == "small":
        total = 0
        for i in range(1, count + 1):
            total += int(cur.execute("select ?", i).fetchall()[0][0])
        print(total)
    elif mode in ("insert", "insert-fast"):
        cur.fast_executemany = mode == "insert-fast"
        rows = [(i, "name-%d" % i, "%d.25" % i) for i in range(1, count + 1)]
        if rows:  # executemany refuses an empty sequence
            cur.executemany("insert into ins values (?, ?, ?)", rows)
        cnxn.commit()
        print(count)
    else:
        sys.exit("unknown mode " + mode)


main()
