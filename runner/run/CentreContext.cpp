/*
 * Finds the centre when the run has none, then calls the procedure that activates it, with one
 * Query object serving both statements in turn. The id found stays in the shared RunState, so a
 * later activation skips the lookup.
 */
#include "CentreContext.h"

#include "RunLog.h"
#include "RunState.h"

namespace {
constexpr int32_t kDefaultCentre = 1000;
}

CentreContext::CentreContext(RunState& state, RunLog& log, Transaction& transaction)
    : m_state(state)
    , m_log(log)
    , qContext(transaction)
{
}

const char* CentreContext::lookupSql()
{
    // Dividing and multiplying back as integers drops the last eight digits: a generator value of
    // 1234567890 selects 1200000000.
    return "SELECT FIRST 1 CTR_ID FROM CENTRE WHERE CTR_GENERATOR = (GEN_ID(IDGENERIQUE,0) / 100000000 * 100000000)";
}

const char* CentreContext::activationSql()
{
    return "execute procedure CONTEXT_ACTIVATION(0,:idctr,'')";
}

void CentreContext::ActivateCentreContext()
{
    if (m_state.CentreId == 0) {
        qContext.setSql(lookupSql());
        qContext.execute();
        // No matching centre reads as NULL, like a NULL value.
        m_state.CentreId = qContext.fieldIsNull(0) ? kDefaultCentre : qContext.fieldAsInt(0);
        qContext.close();
    }

    qContext.setSql(activationSql());
    qContext.setParamInt(0, m_state.CentreId);
    qContext.execute();
    qContext.close();
    qContext.free();

    if (m_state.DebugMode)
        m_log.writeStamped(QStringLiteral("-Ctx enabled #") + QString::number(m_state.CentreId));
    m_state.ContextActivated = true;
}
