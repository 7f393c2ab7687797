#pragma once

#include <cstdint>

// Texts of error codes that Firebird 4 and 5 servers send and a Firebird 3 client library cannot
// name (it formats them as "unknown ISC error N" and drops their arguments). Only the codes a
// script or the runner may meet are listed; "@1", "@2"... stand for the error's arguments, as in
// the server's own messages.
namespace ServerErrorTexts {

// The code's text, or nullptr when it is not in the table.
const char* textOf(intptr_t code);

// Statement timeouts (SET STATEMENT TIMEOUT, or StatementTimeout in the server's configuration):
// the statement is cancelled by the server, not by a stop of the runner.
constexpr intptr_t kConfigTimeout = 335545127;      // isc_cfg_stmt_timeout
constexpr intptr_t kAttachmentTimeout = 335545128;  // isc_att_stmt_timeout
constexpr intptr_t kStatementTimeout = 335545129;   // isc_req_stmt_timeout
// ALTER SESSION RESET rolled back the transaction it ran in (a warning).
constexpr intptr_t kSessionResetRollback = 335545209;   // isc_ses_reset_tran_rollback
constexpr intptr_t kSessionResetWarning = 335545208;    // isc_ses_reset_warn

} // namespace ServerErrorTexts
