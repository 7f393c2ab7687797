#include "FbError.h"

#include <algorithm>
#include <utility>

FbError::FbError(Kind kind, std::string message, int sqlcode, std::vector<intptr_t> errorCodes)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_sqlcode(sqlcode)
    , m_errorCodes(std::move(errorCodes))
{
}

bool FbError::hasErrorCode(intptr_t code) const
{
    return std::find(m_errorCodes.begin(), m_errorCodes.end(), code) != m_errorCodes.end();
}
