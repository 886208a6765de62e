#pragma once

#include <QCheckBox>
#include <QCoreApplication>
#include <asio.hpp>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "remote/remote_client.h"
#include "remote/remote_codes.h"
#include "workflow_fault_link.h"
#include "workflow_test_support.h"

// The workflow fixture with a free remote port in the configuration, a client that talks to the
// window from another thread, and a link whose faults aim at one command (FaultLink).
class RemoteWorkflowFixture : public WorkflowFixture {
 protected:
  using WorkflowFixture::WorkflowFixture;

  void SetUp() override {
    WorkflowFixture::SetUp();
    asio::ip::tcp::acceptor probe(io_, {asio::ip::tcp::v4(), 0});
    port_ = probe.local_endpoint().port();
    probe.close();
    EditConfig("\"remote_port_number\" value=\"31500\"",
               "\"remote_port_number\" value=\"" + std::to_string(port_) + "\"");
    faultLink_ = std::make_unique<FaultLink>(*usb_);
  }

  // Starts and shows the window on the fault link (with other prompts when given) and waits for
  // its poller.
  Form1& StartReadyOnFaultLink(OperatorPrompts* prompts = nullptr) {
    Form1Services services = Services();
    form_ = std::make_unique<Form1>(Form1Services{services.config,
                                                  *faultLink_,
                                                  services.clock,
                                                  prompts != nullptr ? *prompts : services.prompts,
                                                  services.programDir,
                                                  services.usbBackendDescription,
                                                  {},
                                                  {}});
    form_->show();
    EXPECT_TRUE(WaitUntil([this] { return form_->isVisible() && form_->IsPollerAlive(); }));
    return *form_;
  }

  // Switches remote mode on with a valid pattern; expects set mode and a listening server.
  void RemoteOn(Form1& form) {
    UseValidPattern(form);
    form.View().checkBoxRemoteMode->setChecked(true);
    form.WaitForSession();
    ASSERT_TRUE(form.IsRemoteModeEnabled());
    ASSERT_EQ(form.State(), ApplicationStateSet);
    ASSERT_EQ(form.RemotePort(), port_);
  }

  // Sends the requests on one connection from another thread (the test's thread runs the UI)
  // and returns the replies, one per request; an entry of -1 for a missing reply.
  std::vector<int> Exchange(const std::vector<std::vector<std::uint8_t>>& requests) {
    using namespace std::chrono_literals;
    auto result = std::async(std::launch::async, [this, requests] {
      std::vector<int> codes;
      RemoteClient client;
      if (!client.Connect("127.0.0.1", port_, 10s).empty()) {
        return codes;
      }
      for (const auto& request : requests) {
        client.Send(request, 10s);
      }
      for (std::size_t i = 0; i < requests.size(); ++i) {
        const RemoteReplyResult reply = client.ReadReply(30s);
        codes.push_back(reply.status == RemoteReplyStatus::Received ? reply.code : -1);
      }
      return codes;
    });
    EXPECT_TRUE(
        WaitUntil([&result] { return result.wait_for(0s) == std::future_status::ready; }, 60s));
    // What the session told the window before it answered is queued by now: the window shows
    // it once those events have run.
    QCoreApplication::processEvents();
    return result.get();
  }
  int Request(const std::vector<std::uint8_t>& request) {
    const std::vector<int> codes = Exchange({request});
    return codes.empty() ? -1 : codes.front();
  }

  // The unit answers the next `count` acknowledged commands with `code` and does not carry
  // them out (0 lifts the refusal).
  void RefuseCommands(std::uint8_t code, int count) {
    usb_->WithUnit(0, [code, count](SimulatedUnit& unit) {
      unit.RefuseNextCommands(code, count);
      return 0;
    });
  }

  asio::io_context io_;
  std::uint16_t port_ = 0;
  std::unique_ptr<FaultLink> faultLink_;
};
