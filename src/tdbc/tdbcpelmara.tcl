# tdbcpelmara.tcl --
#
#	tdbc::pelmara, a driver of Tcl's database interface TDBC on Pelmara's
#	connection and statement commands. Connections, statements and result
#	sets are TclOO objects built on TDBC's base classes (tdbc::connection,
#	tdbc::statement, tdbc::resultset); each connection object holds one
#	Pelmara connection command, each statement object up to two Pelmara
#	prepared statements of the same text (see Statement handles below).
#
#	Values: NULL reads as an empty element of a row as a list and as a
#	missing key of a row as a dictionary; a parameter whose key (or
#	variable) is missing is bound as NULL. Binary columns read as byte
#	arrays, and a byte array is bound as binary.
#
#	Statement handles. Pelmara's prepare takes one text that stands for
#	NULL both ways. A statement whose rows go out as lists is best run
#	with the empty text, so that its rows need no rewriting: NULL then
#	reads as the empty element that TDBC wants, and a missing parameter
#	is bound as NULL by passing the empty text. That handle cannot bind
#	an empty string, nor tell NULL from it in a dictionary, so a run with
#	an empty value, and every run whose rows go out as dictionaries, uses
#	a second handle prepared with a text that no value can hold (it
#	begins with a NUL, and no text read from a driver holds one).
#	Each handle is prepared the first time it is needed.

package require Tcl 8.6-
package require TclOO
package require tdbc 1.0
package require pelmara

namespace eval ::tdbc::pelmara {
    namespace export connection datasources drivers

    # The NULL text of the second handle: no driver's text holds a NUL.
    variable null "\x00\x01pelmara-null\x01\x00"

    # TDBC's isolation levels, and the connection's own level for each
    # (readonly is serializable on a read-only connection).
    variable isolations {
        readuncommitted readuncommitted
        readcommitted readcommitted
        repeatableread repeatableread
        serializable serializable
        readonly serializable
    }

    # ODBC's SQL types by number, as TDBC names them.
    variable typenames {
        1 char 2 numeric 3 decimal 4 integer 5 smallint 6 float 7 real
        8 double 9 date 10 time 11 timestamp 12 varchar -1 longvarchar
        -2 binary -3 varbinary -4 longvarbinary -5 bigint -6 tinyint -7 bit
        91 date 92 time 93 timestamp -8 char -9 varchar -10 longvarchar
        -11 guid
    }

    # The types that paramtype takes: TDBC's, which are the names of
    # Pelmara's declared types (prepare -types).
    variable paramtypes {
        bigint binary bit char date decimal double float integer
        longvarbinary longvarchar numeric real smallint time timestamp
        tinyint varbinary varchar
    }

    # ODBC's rules of a foreign key (UPDATE_RULE, DELETE_RULE) as TDBC
    # words.
    variable rules {0 CASCADE 1 RESTRICT 2 {SET NULL} 3 {NO ACTION} 4 {SET DEFAULT}}
}

# tdbc::pelmara::Throw message options --
#
#	Rethrows an error of a Pelmara command as a TDBC error. A failed
#	ODBC call (errorCode its SQLSTATE) gets the errorCode
#	{TDBC class sqlstate pelmara native message}, class from
#	tdbc::mapSqlState and native the driver's own error number (the
#	-nativeerror of Pelmara's error options); any other error (a usage
#	message, "connection is busy") keeps its message, with the class
#	GENERAL_ERROR and the SQLSTATE HY000.

proc ::tdbc::pelmara::Throw {message options} {
    set code [dict get $options -errorcode]
    if {[llength $code] == 1 && [string length $code] == 5 && $code ne "NONE"} {
        set native [expr {[dict exists $options -nativeerror] ? [dict get $options -nativeerror] : ""}]
        set errorcode [list TDBC [::tdbc::mapSqlState $code] $code pelmara $native $message]
    } elseif {[lindex $code 0] eq "TDBC"} {
        set errorcode $code
    } else {
        set errorcode [list TDBC GENERAL_ERROR HY000 pelmara {} $message]
    }
    return -code error -level 2 -errorcode $errorcode $message
}

# tdbc::pelmara::Fail sqlstate what message --
#
#	Throws an error of the driver's own, with TDBC's errorCode.

proc ::tdbc::pelmara::Fail {sqlstate what message} {
    return -code error -level 2 \
        -errorcode [list TDBC [::tdbc::mapSqlState $sqlstate] $sqlstate pelmara $what] $message
}

# tdbc::pelmara::datasources / tdbc::pelmara::drivers --
#
#	The data sources and the drivers that the driver manager knows, as
#	dictionaries: data source name to description, driver name to the
#	list of its attributes, in the order odbc_datasources and
#	odbc_drivers give them.

proc ::tdbc::pelmara::datasources {} {
    if {[catch {odbc_datasources} result options]} {
        Throw $result $options
    }
    concat {*}$result
}

proc ::tdbc::pelmara::drivers {} {
    if {[catch {odbc_drivers} result options]} {
        Throw $result $options
    }
    concat {*}$result
}

# tdbc::pelmara::ColumnNames descriptions --
#
#	The names of result columns from a statement's descriptions
#	("name type precision scale nullable" each). A name that comes again
#	gets #2, #3 ... after it, so that no value of a row as a dictionary
#	hides another.

proc ::tdbc::pelmara::ColumnNames {descriptions} {
    set names {}
    set seen {}
    foreach description $descriptions {
        regexp {^(.*) \S+ \S+ \S+ \S+$} $description -> name
        if {[dict exists $seen $name]} {
            set n [dict get $seen $name]
            while {[dict exists $seen "$name#[incr n]"]} {}
            dict set seen $name $n
            set name "$name#$n"
        }
        dict set seen $name 1
        lappend names $name
    }
    return $names
}

# tdbc::pelmara::AsDicts names rows --
#
#	Rows read with the NULL text of the second handle, as dictionaries
#	without the NULL values.

proc ::tdbc::pelmara::AsDicts {names rows} {
    variable null
    lmap row $rows {
        ::pelmara::rowdict $names $row $null
    }
}

# tdbc::pelmara::AsLists rows --
#
#	Rows read with the NULL text of the second handle, NULL as the empty
#	element.

proc ::tdbc::pelmara::AsLists {rows} {
    variable null
    lmap row $rows {
        lmap value $row {
            expr {$value eq $null ? "" : $value}
        }
    }
}

# tdbc::pelmara::LoopRow seq varName as which columnsVar handle --
#
#	The first command of the body of a foreach whose rows need more than
#	Pelmara's row (Statement foreach): sets the caller's varName to the
#	row in loopRow(seq) as TDBC gives it (a dictionary without the NULL
#	values, or a list with NULL as the empty element), and at the first
#	row loopColumns(seq) and the caller's columns variable (when
#	columnsVar is not empty) to the names of the handle's columns.

proc ::tdbc::pelmara::LoopRow {seq varname as which columnsvar handle} {
    variable loopColumns
    variable loopRow
    variable null
    if {![info exists loopColumns($seq)]} {
        set loopColumns($seq) [ColumnNames [$handle columns]]
        if {$columnsvar ne ""} {
            upvar 1 $columnsvar columns
            set columns $loopColumns($seq)
        }
    }
    upvar 1 $varname row
    if {$as eq "dicts"} {
        set row [::pelmara::rowdict $loopColumns($seq) $loopRow($seq) $null]
    } elseif {$which eq "nulls"} {
        set row [lmap value $loopRow($seq) {expr {$value eq $null ? "" : $value}}]
    } else {
        set row $loopRow($seq)
    }
}

# tdbc::pelmara::ParseArgs argv optsVar --
#
#	Reads the options of allrows and foreach (-as lists|dicts,
#	-columnsvariable name, --) into the dictionary optsVar names, as
#	TDBC's base classes read them, and returns the words after them.

proc ::tdbc::pelmara::ParseArgs {argv optsVar} {
    upvar 1 $optsVar opts
    if {[lindex $argv 0] eq "-as" && [lindex $argv 1] eq "lists" && [llength $argv] <= 3
            && [string index [lindex $argv 2] 0] ne "-"} {
        # The usual form, without the general parse.
        set opts {-as lists}
        return [lrange $argv 2 end]
    }
    tailcall ::tdbc::ParseConvenienceArgs $argv $optsVar
}

#------------------------------------------------------------------------------
# Connections
#------------------------------------------------------------------------------

::oo::class create ::tdbc::pelmara::connection {
    superclass ::tdbc::connection

    # db: the Pelmara connection command; transaction: a transaction of
    # begintransaction is open; isolation, timeout, readonly: the values
    # of the options.
    variable db transaction isolation timeout readonly dbms schema

    # tdbc::pelmara::connection create name connectionString ?-option value ...?
    #
    # Opens the connection with odbc_connect and sets the options.
    constructor {connectionString args} {
        next
        my variable statementClass
        set statementClass ::tdbc::pelmara::statement
        set db [namespace current]::db
        set transaction 0
        set isolation readcommitted
        set timeout 0
        set readonly 0
        if {[llength $args] % 2 != 0} {
            ::tdbc::pelmara::Fail HY000 wrongNumArgs \
                "wrong # args: should be \"[lindex [info level 0] 0] create name\
                 connectionString ?-option value?...\""
        }
        if {[catch {odbc_connect $db $connectionString} result options]} {
            ::tdbc::pelmara::Throw $result $options
        }
        if {[llength $args] > 0} {
            my configure {*}$args
        }
    }

    destructor {
        if {[info exists db] && [info commands $db] ne ""} {
            rename $db {}
        }
    }

    # conn Call method ?word ...?
    #
    # Runs a method of the Pelmara connection command, its errors as TDBC's.
    method Call args {
        if {[catch {$db {*}$args} result options]} {
            ::tdbc::pelmara::Throw $result $options
        }
        return $result
    }

    # The Pelmara connection command, for the statements of the connection.
    method Db {} {
        return $db
    }
    export Db

    # conn configure ?-option ?value? ...?
    #
    # Without words, every option and its value; with one option, its
    # value; with pairs, sets each.
    method configure args {
        set all {-encoding -isolation -readonly -timeout}
        if {[llength $args] == 0} {
            set result {}
            foreach option $all {
                lappend result $option [my Get $option]
            }
            return $result
        }
        if {[llength $args] == 1} {
            return [my Get [my Option [lindex $args 0]]]
        }
        if {[llength $args] % 2 != 0} {
            ::tdbc::pelmara::Fail HY000 wrongNumArgs \
                "wrong # args: should be \"[self] configure ?-option value?...\""
        }
        foreach {option value} $args {
            my Set [my Option $option] $value
        }
        return
    }

    # conn cget -option
    #
    # The value of one option, as configure with the option alone gives it.
    method cget {option} {
        return [my Get [my Option $option]]
    }

    # The full name of an option that may be abbreviated, as TDBC's
    # drivers take them.
    method Option {word} {
        set all {-encoding -isolation -readonly -timeout}
        set matches [lsearch -all -inline -glob $all [string map {* \\* ? \\? [ \\[ \\ \\\\} $word]*]
        if {[llength $matches] != 1 || $word eq "-"} {
            ::tdbc::pelmara::Fail HY000 badOption \
                "bad option \"$word\": must be [join [lrange $all 0 end-1] {, }] or [lindex $all end]"
        }
        return [lindex $matches 0]
    }

    method Get {option} {
        switch -- $option {
            -encoding { return utf-8 }
            -isolation { return $isolation }
            -readonly { return $readonly }
            -timeout { return $timeout }
        }
    }

    method Set {option value} {
        switch -- $option {
            -encoding {
                # Pelmara speaks UTF-8 to every driver.
                if {[string tolower $value] ni {utf-8 utf8}} {
                    ::tdbc::pelmara::Fail HY000 badEncoding \
                        "-encoding cannot be \"$value\": the connection speaks utf-8"
                }
            }
            -isolation {
                if {![dict exists $::tdbc::pelmara::isolations $value]} {
                    ::tdbc::pelmara::Fail HY000 badIsolation \
                        "bad isolation level \"$value\": must be readuncommitted,\
                         readcommitted, repeatableread, serializable or readonly"
                }
                if {$transaction} {
                    ::tdbc::pelmara::Fail HY011 transactionInProgress \
                        "cannot set the isolation level while a transaction is in progress"
                }
                my Call isolation [dict get $::tdbc::pelmara::isolations $value]
                if {$value eq "readonly" || $isolation eq "readonly"} {
                    my Call configure -accessmode \
                        [expr {$value eq "readonly" || $readonly ? "readonly" : "readwrite"}]
                }
                set isolation $value
            }
            -readonly {
                if {![string is boolean -strict $value]} {
                    ::tdbc::pelmara::Fail HY000 badBoolean \
                        "expected boolean value but got \"$value\""
                }
                my Call configure -accessmode [expr {$value ? "readonly" : "readwrite"}]
                set readonly [expr {$value ? 1 : 0}]
            }
            -timeout {
                if {![string is entier -strict $value] || $value < 0} {
                    ::tdbc::pelmara::Fail HY000 badTimeout \
                        "expected a number of milliseconds but got \"$value\""
                }
                # ODBC counts whole seconds: a part of one is one more.
                my Call timeout [expr {($value + 999) / 1000}]
                set timeout $value
            }
        }
    }

    # conn begintransaction
    #
    # Begins a transaction: autocommit off until commit or rollback.
    # Transactions do not nest.
    method begintransaction {} {
        if {$transaction} {
            ::tdbc::pelmara::Fail HY010 nestedTransaction \
                "Pelmara does not support nested transactions"
        }
        my Call configure -autocommit 0
        set transaction 1
        return
    }

    # conn commit / conn rollback
    #
    # End the transaction of begintransaction.
    method commit {} {
        my End commit
    }

    method rollback {} {
        my End rollback
    }

    # The transaction ends when autocommit is on again. A commit that
    # fails, or that cannot turn autocommit on, leaves it open, to be
    # rolled back (as transaction does) or committed again; a rollback
    # ends it even so, and says what failed.
    method End {how} {
        if {!$transaction} {
            ::tdbc::pelmara::Fail HY010 noTransaction "no transaction is in progress"
        }
        set code [catch {
            $db $how
            $db configure -autocommit 1
        } result options]
        if {$code == 0 || $how eq "rollback"} {
            set transaction 0
        }
        if {$code} {
            if {$how eq "rollback"} {
                catch {$db configure -autocommit 1}
            }
            ::tdbc::pelmara::Throw $result $options
        }
        return
    }

    # conn preparecall call
    #
    # Prepares a call of a stored procedure, ?resultvar =? procname(?arg,
    # ...?), as the ODBC escape {call procname(...)}. The arguments are
    # input parameters (:name, or any SQL expression); a result variable
    # needs an output parameter, which Pelmara does not bind.
    method preparecall {call} {
        if {![regexp -nocase {^\s*(?:([A-Za-z_][A-Za-z_0-9]*)\s*=)?\s*([^(\s]+)\s*\((.*)\)\s*$} \
                  $call -> result name arguments]} {
            ::tdbc::pelmara::Fail 42000 syntaxError \
                "procedure call \"$call\" must be ?resultvar =? procname(?arg, ...?)"
        }
        if {$result ne ""} {
            ::tdbc::pelmara::Fail HYC00 outputParameter \
                "the result of a procedure needs an output parameter, which Pelmara does not bind"
        }
        my prepare "{call ${name}($arguments)}"
    }

    # conn tables ?pattern?
    #
    # The tables whose names match pattern (SQL's % and _), as a
    # dictionary: each name to a dictionary of its catalog row.
    method tables {{pattern %}} {
        set result {}
        # Any table type: SQLite's driver reads % as a type of its own,
        # PostgreSQL's finds nothing for the empty word.
        set types [expr {[my Dbms] eq "sqlite" ? "" : "%"}]
        foreach row [my Catalog tables [my Qualifier] [my Owner] $pattern $types] {
            dict set result [dict get $row table_name] $row
        }
        return $result
    }

    # conn columns table ?pattern?
    #
    # The columns of table whose names match pattern, as a dictionary:
    # each name to a dictionary of its catalog row, with TDBC's keys type,
    # precision, scale and nullable.
    method columns {table {pattern %}} {
        set result {}
        foreach row [my Catalog columns [my Qualifier] [my Owner] $table $pattern] {
            set type [dict get $row data_type]
            if {[dict exists $::tdbc::pelmara::typenames $type]} {
                set type [dict get $::tdbc::pelmara::typenames $type]
            } elseif {[dict exists $row type_name]} {
                set type [dict get $row type_name]
            }
            dict set row type $type
            foreach {key odbc2 odbc3} {precision precision column_size scale scale decimal_digits} {
                foreach name [list $odbc2 $odbc3] {
                    if {[dict exists $row $name]} {
                        dict set row $key [dict get $row $name]
                        break
                    }
                }
            }
            dict set row nullable [expr {[dict exists $row nullable] && [dict get $row nullable] == 1}]
            dict set result [dict get $row column_name] $row
        }
        return $result
    }

    # conn primarykeys table
    #
    # The columns of the table's primary key, as a list of dictionaries
    # with TDBC's keys. MariaDB's driver has no owners to ask its catalog
    # with: there the information schema answers, as TDBC's base class
    # asks it.
    method primarykeys {table} {
        if {[my Dbms] in {mysql mariadb}} {
            return [next $table]
        }
        set keys {
            table_qualifier tableCatalog table_cat tableCatalog
            table_owner tableSchema table_schem tableSchema
            table_name tableName column_name columnName
            key_seq ordinalPosition pk_name constraintName
        }
        lmap row [my Catalog primarykeys [my Qualifier] [my Schema] $table] {
            my Rename $row $keys
        }
    }

    # conn foreignkeys ?-primary table? ?-foreign table?
    #
    # The foreign keys that refer to the primary table, or that the foreign
    # table holds, or both, as a list of dictionaries with TDBC's keys.
    # MariaDB's driver has no owners, and PostgreSQL's finds keys only when
    # both tables are named: there the information schema answers, as
    # TDBC's base class asks it.
    method foreignkeys args {
        if {[llength $args] % 2 != 0} {
            ::tdbc::pelmara::Fail HY000 wrongNumArgs \
                "wrong # args: should be \"[self] foreignkeys ?-option value?...\""
        }
        set tables {}
        foreach {option value} $args {
            if {$option ni {-primary -foreign}} {
                ::tdbc::pelmara::Fail HY000 badOption \
                    "bad option \"$option\", must be -primary or -foreign"
            }
            if {[dict exists $tables $option]} {
                ::tdbc::pelmara::Fail HY000 dupOption \
                    "duplicate option \"[string range $option 1 end]\" supplied"
            }
            dict set tables $option $value
        }
        if {[my Dbms] in {mysql mariadb postgresql}} {
            return [next {*}$args]
        }
        set primary [expr {[dict exists $tables -primary] ? [dict get $tables -primary] : ""}]
        set foreign [expr {[dict exists $tables -foreign] ? [dict get $tables -foreign] : ""}]
        # The owner of a table that is not named is left empty.
        set q [my Qualifier]
        set o [my Schema]
        set keys {
            pktable_qualifier primaryCatalog pktable_cat primaryCatalog
            pktable_owner primarySchema pktable_schem primarySchema
            pktable_name primaryTable pkcolumn_name primaryColumn
            fktable_qualifier foreignCatalog fktable_cat foreignCatalog
            fktable_owner foreignSchema fktable_schem foreignSchema
            fktable_name foreignTable fkcolumn_name foreignColumn
            key_seq ordinalPosition fk_name foreignConstraintName
            pk_name primaryConstraintName update_rule updateAction
            delete_rule deleteAction
        }
        lmap row [my Catalog foreignkeys $q [expr {$primary eq "" ? "" : $o}] $primary \
                       $q [expr {$foreign eq "" ? "" : $o}] $foreign] {
            set row [my Rename $row $keys]
            foreach key {updateAction deleteAction} {
                if {[dict exists $row $key]
                        && [dict exists $::tdbc::pelmara::rules [dict get $row $key]]} {
                    dict set row $key [dict get $::tdbc::pelmara::rules [dict get $row $key]]
                }
            }
            set row
        }
    }

    # The rows of a catalog method as dictionaries keyed by the column
    # names in lower case; a NULL (the text null) is left out.
    method Catalog {method args} {
        if {[catch {$db $method {*}$args} result options]} {
            ::tdbc::pelmara::Throw $result $options
        }
        lassign $result rows cols
        set names {}
        for {set c 1} {$c <= $cols} {incr c} {
            regexp {^(.*) \S+ \S+ \S+ \S+$} $sqlres(0,$c) -> name
            lappend names [string tolower $name]
        }
        set result {}
        for {set r 1} {$r <= $rows} {incr r} {
            set row {}
            set c 0
            foreach name $names {
                set value $sqlres($r,[incr c])
                if {$value ne "null"} {
                    dict set row $name $value
                }
            }
            lappend result $row
        }
        return $result
    }

    # A catalog row with its keys renamed by the table map (old new ...).
    method Rename {row map} {
        set result {}
        dict for {key value} $row {
            if {[dict exists $map $key]} {
                dict set result [dict get $map $key] $value
            } else {
                dict set result $key $value
            }
        }
        return $result
    }

    # The qualifier and owner words of catalog calls: MariaDB's driver
    # wants its database and %, the others take the empty word as any.
    method Qualifier {} {
        expr {[my Dbms] in {mysql mariadb} ? [my Call cget -currentqualifier] : ""}
    }
    method Owner {} {
        expr {[my Dbms] in {mysql mariadb} ? "%" : ""}
    }

    # The owner of primarykeys and foreignkeys: PostgreSQL's driver finds
    # the keys of the named schema only, so the current one is asked for,
    # once; the others take the empty word.
    method Schema {} {
        if {[my Dbms] ne "postgresql"} {
            return ""
        }
        if {![info exists schema]} {
            set schema [lindex [my Call rows {select current_schema()}] 0 0]
        }
        return $schema
    }

    # The name of the database system in lower case, asked once.
    method Dbms {} {
        if {![info exists dbms]} {
            set info [concat {*}[my Call getinfo dbms]]
            set dbms [string tolower [dict get $info dbmsname]]
        }
        return $dbms
    }
}

#------------------------------------------------------------------------------
# Statements
#------------------------------------------------------------------------------

::oo::class create ::tdbc::pelmara::statement {
    superclass ::tdbc::statement

    # conn: the connection object; db its Pelmara command; native: the
    # SQL text with a ? for each bound variable; names: the bound
    # variables in the order of their markers; params: their
    # descriptions (params); declared: the types of those paramtype
    # declared, as prepare -types takes them;
    # lists, nulls: the two Pelmara handles (see Statement handles), once
    # prepared.
    variable conn db native names params declared lists nulls batch query

    # Made by conn prepare sql: the text's bound variables (:name, @name,
    # $name, outside quotes and comments) become parameter markers.
    constructor {connection sqlcode} {
        next
        my variable resultSetClass
        set resultSetClass ::tdbc::pelmara::resultset
        set conn $connection
        set db [$conn Db]
        set native ""
        set names {}
        set params {}
        set declared {}
        # A batch (statements after a ;) or a procedure's call may give
        # more than one result; every other text gives one, read by rows.
        set batch [regexp -nocase {^\s*(\{\s*)?call\M} $sqlcode]
        foreach token [::tdbc::tokenize $sqlcode] {
            if {$token eq ";"} {
                set batch 1
            }
            if {[string length $token] > 1 && [string index $token 0] in {: @ $}} {
                set name [string range $token 1 end]
                lappend names $name
                if {![dict exists $params $name]} {
                    dict set params $name {direction in type varchar precision 0 scale 0 nullable 1}
                }
                append native ?
            } else {
                append native $token
            }
        }
        # Prepared now, so that a text that the driver refuses fails here.
        my Handle lists
    }

    destructor {
        foreach handle {lists nulls} {
            if {[info exists $handle] && [info commands [set $handle]] ne ""} {
                rename [set $handle] {}
            }
        }
    }

    # The Pelmara statement command of a handle, prepared the first time.
    method Handle {which} {
        if {![info exists $which]} {
            set null [expr {$which eq "lists" ? "" : $::tdbc::pelmara::null}]
            set name [namespace current]::$which
            # Declared types, one per marker (its variable's), as Pelmara's
            # -types takes them; none when no variable has one.
            set words [list -null $null]
            if {[dict size $declared] > 0} {
                set types {}
                ::foreach marker $names {
                    lappend types [expr {[dict exists $declared $marker]
                                         ? [dict get $declared $marker] : {}}]
                }
                lappend words -types $types
            }
            if {[catch {
                $db prepare {*}$words $name $native
                $name dates text
            } result options]} {
                ::tdbc::pelmara::Throw $result $options
            }
            set $which $name
        }
        return [set $which]
    }

    # stmt params
    #
    # The bound variables, each to its description.
    method params {} {
        return $params
    }

    # stmt paramtype name ?direction? type ?precision? ?scale?
    #
    # Declares a bound variable's type, which Pelmara's declared types
    # (prepare -types) bind it as: a binary type from the value's bytes, a
    # number, date or time checked and bound as one. The statement's
    # handles are prepared again, with the type, at their next run. Only
    # input parameters are bound.
    method paramtype {name args} {
        if {[llength $args] < 1 || [llength $args] > 4} {
            ::tdbc::pelmara::Fail HY000 wrongNumArgs \
                "wrong # args: should be \"[self] paramtype name ?direction? type ?precision? ?scale?\""
        }
        if {![dict exists $params $name]} {
            ::tdbc::pelmara::Fail HY000 badParam "unknown parameter \"$name\""
        }
        set direction in
        if {[lindex $args 0] in {in out inout}} {
            set args [lassign $args direction]
        }
        if {$direction ne "in"} {
            ::tdbc::pelmara::Fail HYC00 outputParameter \
                "parameter \"$name\" cannot be $direction: Pelmara binds input parameters only"
        }
        if {[llength $args] < 1 || [llength $args] > 3} {
            ::tdbc::pelmara::Fail HY000 wrongNumArgs \
                "wrong # args: should be \"[self] paramtype name ?direction? type ?precision? ?scale?\""
        }
        lassign $args type precision scale
        set type [string tolower $type]
        if {$type ni $::tdbc::pelmara::paramtypes} {
            ::tdbc::pelmara::Fail HY000 badType "unknown type \"$type\": must be one of\
                [join $::tdbc::pelmara::paramtypes {, }]"
        }
        foreach {key value} [list precision $precision scale $scale] {
            if {$value eq ""} {
                set value 0
            } elseif {![string is entier -strict $value]} {
                ::tdbc::pelmara::Fail HY000 badNumber "expected integer but got \"$value\""
            }
            dict set params $name $key $value
        }
        dict set params $name direction $direction
        dict set params $name type $type
        set declaration [list $type]
        if {$precision ne "" && $precision != 0} {
            lappend declaration $precision
            if {$scale ne "" && $scale != 0} {
                lappend declaration $scale
            }
        }
        dict set declared $name $declaration
        ::foreach handle {lists nulls} {
            if {[info exists $handle]} {
                catch {rename [set $handle] {}}
                unset $handle
            }
        }
        return
    }

    # stmt Values ?dict? -- (called from the methods of the statement and
    # of its result sets, two levels below the script)
    #
    # The values of the bound variables, from the dictionary or else the
    # variables of the script's scope, for the handle that the result
    # asks for: the empty text for a missing value on the lists handle
    # (which binds it as NULL), the NULL text on the other. Returns the
    # handle and the values.
    method Values {which dictionary} {
        set values {}
        set empty 0
        set up [expr {[llength $dictionary] == 0 ? 2 : 0}]
        set null [expr {$which eq "lists" ? "" : $::tdbc::pelmara::null}]
        foreach name $names {
            if {$up} {
                # A link to the caller's variable, made anew for each name.
                upvar $up $name value
                set have [info exists value]
                if {$have} {
                    set v $value
                }
            } else {
                set have [dict exists [lindex $dictionary 0] $name]
                if {$have} {
                    set v [dict get [lindex $dictionary 0] $name]
                }
            }
            if {!$have} {
                lappend values $null
                continue
            }
            if {$which eq "lists" && [string length $v] == 0} {
                # Only the lists handle reads the empty text as NULL.
                set empty 1
            }
            lappend values $v
        }
        if {$empty && $which eq "lists"} {
            # The empty text would read as NULL on the lists handle.
            tailcall my Values nulls $dictionary
        }
        return [list $which $values]
    }

    # stmt Run which values
    #
    # Runs a handle with values and returns every result it gives, as
    # Pelmara's results does ({descriptions rows} each; a text that is no
    # batch by its rows, sparing the driver's SQLMoreResults), its errors
    # as TDBC's.
    method Run {which values} {
        if {![info exists $which]} {
            my Handle $which
        }
        set handle [set $which]
        if {$batch} {
            if {[catch {$handle results {*}$values} result options]} {
                ::tdbc::pelmara::Throw $result $options
            }
            return $result
        }
        if {[catch {$handle rows {*}$values} rows options]} {
            ::tdbc::pelmara::Throw $rows $options
        }
        # Whether the text is a query, for the usual allrows: the same on
        # both handles, and for every run of the text.
        if {![info exists query]} {
            set query [expr {[llength [$handle columns]] > 0}]
        }
        list [list [expr {$query ? [$handle columns] : {}}] $rows]
    }

    export Handle Values Run

    # Column names of a handle's last run.
    method Columns {which} {
        ::tdbc::pelmara::ColumnNames [[my Handle $which] columns]
    }

    # stmt execute ?dict?
    #
    # Runs the statement once and returns a new result set of it. The
    # values are read here, in the caller's scope.
    method execute args {
        if {[llength $args] > 1} {
            ::tdbc::pelmara::Fail HY000 wrongNumArgs \
                "wrong # args: should be \"[self] execute ?dictionary?\""
        }
        my variable resultSetClass resultSetSeq
        lassign [my Values nulls $args] which values
        $resultSetClass create ResultSet::[incr resultSetSeq] [self] [my Run $which $values]
    }

    # stmt allrows ?-as lists|dicts? ?-columnsvariable name? ?--? ?dict?
    #
    # Every row of one run, as lists or dictionaries: straight from
    # Pelmara's rows, without a result set object.
    method allrows args {
        if {(([lindex $args 0] eq "-as" && [lindex $args 1] eq "lists" && [llength $args] == 2)
             || ([llength $args] == 0 && [info exists query] && !$query))
                && !$batch} {
            # The usual forms, rows as lists of one statement's result, or
            # a statement without result columns, from the caller's
            # variables: no option to parse, no NULL to turn into the
            # empty element, the handle's own rows.
            set values {}
            ::foreach name $names {
                upvar 1 $name value
                if {![info exists value]} {
                    lappend values {}
                } elseif {[string length $value] == 0} {
                    # The empty text binds NULL on this handle.
                    set values {}
                    break
                } else {
                    lappend values $value
                }
            }
            if {[llength $values] == [llength $names] && [info exists query]} {
                if {[catch {$lists rows {*}$values} rows options]} {
                    ::tdbc::pelmara::Throw $rows $options
                }
                return [expr {$query ? $rows : {}}]
            }
        }
        set args [::tdbc::pelmara::ParseArgs $args opts]
        if {[llength $args] > 1} {
            ::tdbc::pelmara::Fail HY000 wrongNumArgs \
                "wrong # args: should be \"[self] allrows ?-option value?... ?--? ?dictionary?\""
        }
        set as [dict get $opts -as]
        lassign [my Values [expr {$as eq "lists" ? "lists" : "nulls"}] $args] which values
        set sets [my Run $which $values]
        if {[llength $sets] == 1} {
            # One result, the usual case.
            lassign [lindex $sets 0] descriptions rows
            if {[dict exists $opts -columnsvariable]} {
                upvar 1 [dict get $opts -columnsvariable] columns
                set columns [::tdbc::pelmara::ColumnNames $descriptions]
            }
            if {[llength $descriptions] == 0} {
                # A statement without result columns: its row count.
                return {}
            }
            if {$which eq "lists"} {
                return $rows
            }
            if {$as eq "lists"} {
                return [::tdbc::pelmara::AsLists $rows]
            }
            return [::tdbc::pelmara::AsDicts [::tdbc::pelmara::ColumnNames $descriptions] $rows]
        }
        # The rows of every result, the columns of the last.
        set all {}
        ::foreach set $sets {
            lassign $set descriptions rows
            set colnames [::tdbc::pelmara::ColumnNames $descriptions]
            if {[llength $descriptions] == 0} {
                continue
            }
            lappend all {*}[expr {$which eq "lists" ? $rows
                                  : $as eq "lists" ? [::tdbc::pelmara::AsLists $rows]
                                  : [::tdbc::pelmara::AsDicts $colnames $rows]}]
        }
        if {[dict exists $opts -columnsvariable]} {
            upvar 1 [dict get $opts -columnsvariable] columns
            set columns $colnames
        }
        return $all
    }

    # stmt foreach ?-as lists|dicts? ?-columnsvariable name? ?--? varName ?dict? script
    #
    # Evaluates script once per row of one run, in the caller's scope,
    # the rows fetched as the loop goes (Pelmara's foreach): as they come
    # for lists of a handle whose columns are known, through LoopRow at
    # the head of the script for dictionaries, for NULL as the empty
    # element, and for the columns variable of a first run. Only a batch,
    # whose results come whole, loops over a list of its rows.
    method foreach args {
        set args [::tdbc::pelmara::ParseArgs $args opts]
        if {[llength $args] < 2 || [llength $args] > 3} {
            ::tdbc::pelmara::Fail HY000 wrongNumArgs \
                "wrong # args: should be \"[self] foreach ?-option value?... ?--? varName ?dictionary? script\""
        }
        set varname [lindex $args 0]
        set script [lindex $args end]
        set as [dict get $opts -as]
        lassign [my Values [expr {$as eq "lists" ? "lists" : "nulls"}] [lrange $args 1 end-1]] \
            which values
        if {[dict exists $opts -columnsvariable]} {
            upvar 1 [dict get $opts -columnsvariable] columns
        }
        set handle [my Handle $which]
        set described [$handle columns]
        if {!$batch} {
            set loopvar $varname
            set body $script
            if {$which eq "lists" && ([llength $described] > 0
                                      || ![dict exists $opts -columnsvariable])} {
                # The columns variable is set before the first row, from the
                # columns of the handle's last run (a statement's columns
                # stay those of its text), and again after the loop.
                set columns [::tdbc::pelmara::ColumnNames $described]
            } else {
                # Each row through LoopRow, which sets the columns variable
                # at the first row; the raw row in a variable of the loop's
                # own.
                set seq [incr ::tdbc::pelmara::loopSeq]
                set loopvar ::tdbc::pelmara::loopRow($seq)
                set columnsvar [expr {[dict exists $opts -columnsvariable]
                                      ? [dict get $opts -columnsvariable] : ""}]
                set first [list ::tdbc::pelmara::LoopRow $seq $varname $as $which \
                               $columnsvar $handle]
                if {$which eq "lists" || $as eq "dicts"} {
                    # After the first row, the row made in the script itself,
                    # without a call of LoopRow.
                    set keys ::tdbc::pelmara::loopColumns($seq)
                    set next [expr {$as eq "dicts"
                        ? "::set [list $varname] \[::pelmara::rowdict \$$keys \$$loopvar \$::tdbc::pelmara::null\]"
                        : "::set [list $varname] \$$loopvar"}]
                    set first "if {\[::info exists $keys\]} {$next} else {$first}"
                }
                set body "$first;$script"
            }
            set code [catch {uplevel 1 [list $handle foreach $loopvar {*}$values $body]} \
                          result options]
            if {$loopvar ne $varname} {
                unset -nocomplain $loopvar ::tdbc::pelmara::loopColumns($seq)
            }
            # The columns of the run, also when it gave no row; unless the
            # script closed the statement, and its handle with it.
            catch {set columns [::tdbc::pelmara::ColumnNames [$handle columns]]}
            if {$code == 1} {
                ::tdbc::pelmara::Throw $result $options
            }
            if {$code == 0} {
                # A statement without result columns gave its row count.
                return
            }
            if {$code == 2} {
                # A return in the script returns from the caller.
                dict incr options -level
            }
            return -options $options $result
        }
        upvar 1 $varname row
        ::foreach set [my Run $which $values] {
            lassign $set descriptions rows
            set columns [::tdbc::pelmara::ColumnNames $descriptions]
            if {[llength $descriptions] == 0} {
                continue
            }
            set rows [expr {$as eq "lists" ? [::tdbc::pelmara::AsLists $rows]
                            : [::tdbc::pelmara::AsDicts $columns $rows]}]
            ::foreach row $rows {
                set code [catch {uplevel 1 $script} result options]
                switch -- $code {
                    0 - 4 {}
                    3 { return }
                    2 {
                        dict incr options -level
                        return -options $options $result
                    }
                    default {
                        return -options $options $result
                    }
                }
            }
        }
        return
    }
}

#------------------------------------------------------------------------------
# Result sets
#------------------------------------------------------------------------------

::oo::class create ::tdbc::pelmara::resultset {
    superclass ::tdbc::resultset

    # statement: the statement object; rows: the rows of the current
    # result, with the NULL text of the second handle; names: its column
    # names; count: its row count; next: the index of the next row; sets:
    # the results after it ({descriptions rows} each).
    variable statement rows names count next sets

    # Made by stmt execute ?dict?, with every result of one run of the
    # statement ({descriptions rows} each), held whole (Pelmara keeps a
    # cursor open only for the length of a foreach).
    constructor {stmt results} {
        next
        set statement $stmt
        set sets $results
        my Take
    }

    # Makes the first of the results left the current one.
    method Take {} {
        set sets [lassign $sets set]
        lassign $set descriptions rows
        set next 0
        if {[llength $descriptions] == 0} {
            set names {}
            set count $rows
            set rows {}
        } else {
            set names [::tdbc::pelmara::ColumnNames $descriptions]
            set count [llength $rows]
        }
    }

    # rs columns
    #
    # The names of the result columns; empty for a statement without.
    method columns {} {
        return $names
    }

    # rs rowcount
    #
    # The rows that the statement affected, or -1 when the driver cannot
    # tell; for a query, the rows of its result.
    method rowcount {} {
        return $count
    }

    # rs nextlist varName / rs nextdict varName
    #
    # The next row into the variable, as a list (NULL empty) or a
    # dictionary (NULL left out); 0 at the end.
    method nextlist {varName} {
        upvar 1 $varName row
        if {$next >= [llength $rows]} {
            return 0
        }
        set row [lmap value [lindex $rows $next] {
            expr {$value eq $::tdbc::pelmara::null ? "" : $value}
        }]
        incr next
        return 1
    }

    method nextdict {varName} {
        upvar 1 $varName row
        if {$next >= [llength $rows]} {
            return 0
        }
        set row [::pelmara::rowdict $names [lindex $rows $next] $::tdbc::pelmara::null]
        incr next
        return 1
    }

    # rs nextresults
    #
    # Moves to the next result set of the run; 0 when there is none.
    method nextresults {} {
        if {[llength $sets] == 0} {
            set rows {}
            set next 0
            return 0
        }
        my Take
        return 1
    }
}

package provide tdbc::pelmara 0.1
