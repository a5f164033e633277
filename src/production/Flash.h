#pragma once

#include "common/ExitCodes.h"
#include "common/UpdateWhat.h"
#include "production/Job.h"
#include "production/Progress.h"
#include "records/Records.h"
#include "records/Sender.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace records {
class Session;
}

// Many devices written at once from one configuration, each with a record. This
// runs them and returns data; the command line draws it.
namespace production {

constexpr int Max_Ports = 16;

struct FlashRequest {
    QString folder;    // the configuration's folder
    QStringList ports; // 1 to Max_Ports, each once
    Update_What what = Update_What::Both;
    bool readBack = true;
    QString label;     // stored with each record
};

// A run refused before any device was touched.
struct FlashRefusal {
    std::optional<JobProblem> job; // the configuration or a file
    QString record;                // else: why the record cannot be kept
    braxel::Exit exit() const { return job ? job->exit() : braxel::Exit::Record; }
};

// How one device ended.
struct DeviceResult {
    QString port;
    records::DeviceRecord record;
    QString recordError; // the record could not be written (the record holds what it would say)
    braxel::Exit exit = braxel::Exit::OK;
    bool ok() const { return record.is(Outcome::OK) && recordError.isEmpty(); }
};

struct FlashReport {
    std::vector<DeviceResult> devices;
    int ok = 0, recordsWritten = 0;
    records::Sender::Result shared;
    bool hasServer = false;
    QString plainText; // the records crossed a network unencrypted (Session::plainText())
    QString storeFile;
    // The highest code of the devices that failed (3 to 7), Record when a record
    // was not written; OK when every device is.
    braxel::Exit exit = braxel::Exit::OK;
};

class FlashRun {
public:
    explicit FlashRun(const FlashRequest& request);
    ~FlashRun();
    FlashRun(const FlashRun&) = delete;
    FlashRun& operator=(const FlashRun&) = delete;

    // The job, then the record; no port is opened.
    std::optional<FlashRefusal> prepare();
    const records::Session& session() const;
    const Job& job() const { return *m_job; }

    // Each device on a thread of its own.
    void start();
    // Ends every device soon; `why` goes into their records.
    void cancel(const QString& why);
    // Takes in the devices that ended; true when all have.
    bool poll();

    int size() const { return int(m_devices.size()); }
    QString port(int i) const;
    // While it runs: its progress; once ended, `result` is set.
    DeviceProgress progress(int i) const;
    const DeviceResult* result(int i) const;

    // Once poll() said all ended: the records handed to the server, the totals.
    FlashReport finish();

private:
    struct Device;
    FlashRequest m_request;
    std::shared_ptr<const Job> m_job;
    std::unique_ptr<records::Session> m_session;
    std::vector<std::unique_ptr<Device>> m_devices;
};

} // namespace production
