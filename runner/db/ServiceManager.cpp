#include "ServiceManager.h"

#include <QFile>

using namespace Firebird;

ServiceManager::ServiceManager(std::shared_ptr<FbClient> client)
    : m_client(std::move(client))
{
}

ServiceManager::~ServiceManager()
{
    try {
        detach();
    } catch (const std::exception&) {
    }
}

void ServiceManager::attach(const QString& serviceName, const QString& userName, const std::string& password)
{
    detach();
    FbClient::Status status(*m_client);
    FbRef<IXpbBuilder> spb(m_client->util()->getXpbBuilder(&status, IXpbBuilder::SPB_ATTACH, nullptr, 0));
    m_client->check(status);
    spb->insertString(&status, isc_spb_user_name, userName.toLatin1().constData());
    m_client->check(status);
    spb->insertString(&status, isc_spb_password, password.c_str());
    m_client->check(status);
    const unsigned length = spb->getBufferLength(&status);
    m_client->check(status);
    const unsigned char* buffer = spb->getBuffer(&status);
    m_client->check(status);

    FbRef<IService> service(
        m_client->provider()->attachServiceManager(&status, QFile::encodeName(serviceName).constData(), length, buffer));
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
    const uint32_t value = buffer[1] | (buffer[2] << 8) | (buffer[3] << 16) | (static_cast<uint32_t>(buffer[4]) << 24);
    return value != 0;
}

void ServiceManager::detach()
{
    if (!attached())
        return;
    FbClient::Status status(*m_client);
    m_service->detach(&status);
    if (status.failed()) {
        m_service.reset();
        throw m_client->errorOf(status);
    }
    m_service.forget();
}
