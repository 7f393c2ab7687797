/*
 * Attaches to a server's services manager, asks it whether a task is running and detaches again.
 * The reference m_service is all the state besides the client: attach() fills it only once the
 * server has accepted the credentials, serviceRunning() refuses to work without it, and detach()
 * ends it through the client's finish().
 */
#include "ServiceManager.h"

#include <QFile>

using namespace Firebird;

ServiceManager::ServiceManager(std::shared_ptr<FbClient> client)
    : m_client(std::move(client))
{
}

ServiceManager::~ServiceManager()
{
    // An exception leaving a destructor would end the program, so a failed detach is swallowed.
    try {
        detach();
    } catch (const std::exception&) {
    }
}

void ServiceManager::attach(const QString& serviceName, const QString& userName, const std::string& password)
{
    // The old attachment goes before the new one is tried, so a refused attach leaves none at all.
    detach();
    std::vector<unsigned char> spb = m_client->buildXpb(
        IXpbBuilder::SPB_ATTACH, {{isc_spb_user_name, userName.toLatin1().toStdString()}, {isc_spb_password, password}});
    FbClient::appendConnectTimeout(spb, kConnectTimeoutSeconds);
    FbClient::Status status(*m_client);
    FbRef<IService> service(m_client->provider()->attachServiceManager(
        &status, QFile::encodeName(serviceName).constData(), static_cast<unsigned>(spb.size()), spb.data()));
    m_client->check(status);
    m_service = std::move(service);
}

bool ServiceManager::serviceRunning()
{
    if (!attached())
        throw FbError(FbError::Kind::Usage, "not attached to the services manager");
    const unsigned char items[] = {isc_info_svc_running};
    unsigned char buffer[64] = {};
    FbClient::Status status(*m_client);
    m_service->query(&status, 0, nullptr, sizeof items, items, sizeof buffer, buffer);
    m_client->check(status);
    // Answer: the item, then its value as a 4-byte little-endian integer.
    if (buffer[0] != isc_info_svc_running)
        throw FbError(FbError::Kind::Usage, "the services manager gave no answer about running tasks");
    // Bytes 1, 0, 0, 0 after the item give 1. The top byte is widened to unsigned first, because a
    // value such as 0x80 shifted by 24 does not fit a signed int.
    const uint32_t value = buffer[1] | (buffer[2] << 8) | (buffer[3] << 16) | (static_cast<uint32_t>(buffer[4]) << 24);
    return value != 0;
}

void ServiceManager::detach()
{
    if (attached())
        m_client->finish(m_service, [](IService* service, FbClient::Status* status) { service->detach(status); });
}
