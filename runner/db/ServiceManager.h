#pragma once

#include "FbClient.h"
#include "FbRef.h"

#include <QString>

#include <memory>
#include <string>

// An attachment to a server's services manager, used to test administrator credentials
// (in place of the security-service component). Detached at the latest when destroyed.
class ServiceManager {
public:
    explicit ServiceManager(std::shared_ptr<FbClient> client);
    ~ServiceManager();
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    // serviceName is "host[/port]:service_mgr". Throws FbError when the server refuses the
    // credentials or cannot be reached, or gives no answer within kConnectTimeoutSeconds.
    void attach(const QString& serviceName, const QString& userName, const std::string& password);
    bool attached() const { return static_cast<bool>(m_service); }
    // Whether a service task is running on this attachment (isc_info_svc_running). Throws FbError.
    bool serviceRunning();
    // Nothing when not attached. Throws FbError (the attachment is dropped all the same).
    void detach();

    static constexpr int kConnectTimeoutSeconds = 15;

private:
    std::shared_ptr<FbClient> m_client;
    FbRef<Firebird::IService> m_service;
};
