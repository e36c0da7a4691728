/*
 * Wraps one orvik::LocalProcess running the helper and passes its output and its end to the two
 * handlers given at construction. start() builds the connection before launching, so that the
 * process can hold it as its delegate. The pid is stored only after a successful start.
 */
#include "core/completion/HelperConnection.h"

namespace quarn {

HelperConnection::HelperConnection(OutputHandler output, ExitHandler exited)
    : _output(std::move(output)), _exited(std::move(exited)) {}

std::variant<std::shared_ptr<HelperConnection>, orvik::LocalProcessError>
HelperConnection::start(const ShellLaunchConfig& launch, std::shared_ptr<base::Executor> queue,
                        OutputHandler output, ExitHandler exited) {
    auto connection = std::make_shared<HelperConnection>(std::move(output), std::move(exited));
    // The connection is the process's delegate, so dataReceived and processTerminated reach it on
    // `queue`.
    connection->_process = orvik::LocalProcess::create(connection, std::move(queue));
    // An empty currentDirectory is passed as no directory at all.
    if (auto error = connection->_process->startProcessChecked(
            launch.executable, launch.args, launch.environment, launch.execName,
            launch.currentDirectory.empty()
                ? std::nullopt
                : std::optional<std::string>(launch.currentDirectory))) {
        return *error;
    }
    connection->_pid = connection->_process->shellPid();
    return connection;
}

HelperConnection::~HelperConnection() = default;

void HelperConnection::send(std::string_view bytes) {
    _process->send(bytes);
}

bool HelperConnection::signal(int signalNumber) {
    return _process->signal(signalNumber);
}

void HelperConnection::processTerminated(orvik::LocalProcess&, std::optional<int>) {
    _exited();
}

void HelperConnection::dataReceived(std::vector<uint8_t> bytes) {
    _output(bytes);
}

} // namespace quarn
