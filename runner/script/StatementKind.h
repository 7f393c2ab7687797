#pragma once

#include <cstdint>

// What the script runner does with a statement of a script.
enum class StatementKind : std::uint8_t {
    Other,          // sent to the server as it stands: DML, EXECUTE PROCEDURE, EXECUTE BLOCK...
    Ddl,            // sent to the server; with AutoDDL on, committed as soon as it succeeds
    SetTerm,        // SET TERM: already applied by the splitter, nothing to run
    SetAutoDdl,     // SET AUTODDL [ON|OFF]: client switch, see Statement::autoDdl
    Commit,         // COMMIT [WORK] [RETAIN [SNAPSHOT]]: the runner commits its own transaction
    Rollback,       // ROLLBACK [WORK] [RETAIN [SNAPSHOT]]: the runner rolls its own transaction back
    ClientSetting,  // a command of the command-line tool that only displays something or sets up its
                    // own session (SHOW, HELP, OUTPUT, SHELL, SET LIST, SET SQL DIALECT, SET NAMES...):
                    // ignored
    SetTransaction, // SET TRANSACTION: the runner owns its transaction parameters; ignored
    Input,          // INPUT file: the named script runs at this point, see Statement::inputFile
    Exit,           // EXIT: the script ends here, as at its end
    Quit,           // QUIT: the work since the last commit is rolled back and the script ends here
    Refused,        // never run, reported as a failing statement: CREATE DATABASE, CONNECT, DROP DATABASE,
                    // and client commands the runner cannot honour (SET TERM without a terminator...)
};

// SET AUTODDL ON / OFF; without an argument the command-line tool flips the switch.
enum class AutoDdlSwitch : std::uint8_t { On, Off, Toggle };
