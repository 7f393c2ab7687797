/*
 * Holds a failure's message and codes, and sorts database failures by searching those codes. The
 * sorting tests answer false for Library and Usage failures, whatever codes they carry;
 * hasErrorCode() ignores the kind.
 */
#include "FbError.h"

#include "ServerErrorTexts.h"
#include "Windows1252.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <utility>

FbError::FbError(Kind kind, std::string message, int sqlcode, std::vector<intptr_t> errorCodes)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_sqlcode(sqlcode)
    , m_errorCodes(std::move(errorCodes))
{
}

QString FbError::text() const
{
    return Windows1252::decode(QByteArray::fromStdString(m_message));
}

bool FbError::hasErrorCode(intptr_t code) const
{
    // Looks through the whole vector, so a code that follows another one in it still counts.
    return std::find(m_errorCodes.begin(), m_errorCodes.end(), code) != m_errorCodes.end();
}

bool FbError::attachmentGone() const
{
    if (!isDatabaseError())
        return false;
    static const intptr_t gone[] = {isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection,
                                    isc_conn_lost,     isc_shutdown,     isc_att_shutdown};
    return std::any_of(std::begin(gone), std::end(gone), [this](intptr_t code) { return hasErrorCode(code); });
}

bool FbError::cancelled() const
{
    // timedOut() wins: with isc_cancelled and kStatementTimeout both present this is false, so the
    // failure can still count as a statement error.
    return isDatabaseError() && hasErrorCode(isc_cancelled) && !timedOut();
}

bool FbError::timedOut() const
{
    return isDatabaseError()
        && (hasErrorCode(ServerErrorTexts::kStatementTimeout) || hasErrorCode(ServerErrorTexts::kAttachmentTimeout)
            || hasErrorCode(ServerErrorTexts::kConfigTimeout));
}

bool FbError::sessionReset() const
{
    return isDatabaseError() && hasErrorCode(ServerErrorTexts::kSessionResetRollback);
}
