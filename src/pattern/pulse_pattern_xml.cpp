// The pulse pattern inside a settings file's XML (the PulsePattern element). Apart from the text
// tables, so that programs which never read or write settings files link without pugixml.
#include <algorithm>
#include <pugixml.hpp>
#include <string>

#include "pattern/number_format.h"
#include "pattern/pulse_pattern.h"

void PulsePattern::Externalize(pugi::xml_node parentNode, const NumberFormat& format) const {
  std::string table = "\r\n";
  for (const Channel& channel : channels_) {
    for (std::size_t j = 0; j < channel.size(); ++j) {
      const Pulse& pulse = channel[j];
      if (j > 0) {
        table += '\t';
      }
      table += std::to_string(pulse.state_) + ' ' + format.FormatDecimal(pulse.time_) + ' ' +
               std::to_string(pulse.multiplier_);
    }
    table += "\r\n";
  }
  std::string voltages = "\r\n";
  for (std::size_t i = 0; i < voltages_.size(); ++i) {
    voltages += (i > 0 ? "\t" : "") + std::to_string(voltages_[i]);
  }
  voltages += "\r\n";

  parentNode.append_child(pugi::node_pcdata).set_value("\r\n");
  parentNode.append_child(pugi::node_cdata).set_value(table.c_str());
  parentNode.append_child(pugi::node_pcdata).set_value("\r\n\r\n");
  parentNode.append_child("Voltages").append_child(pugi::node_cdata).set_value(voltages.c_str());
  parentNode.append_child(pugi::node_pcdata).set_value("\r\n\r\n");
}

std::optional<PulsePattern> PulsePattern::Internalize(pugi::xml_node node,
                                                      const NumberFormat& format,
                                                      std::string* failure) {
  const pugi::xml_node table = node.first_child();
  if (table.type() != pugi::node_cdata) {
    if (failure != nullptr && failure->empty()) {
      *failure = "the first child of PulsePattern is not a CDATA section";
    }
    return std::nullopt;
  }
  std::optional<PulsePattern> pattern =
      Internalize(std::string_view(table.value()), format, failure);
  if (!pattern) {
    return std::nullopt;
  }
  // The voltage table is the text of the last node inside the element's last child (the
  // Voltages element). A bad or missing table keeps what was read before the fault; the
  // pattern still loads.
  InternalizeVoltages(node.last_child().last_child().value(), format);
  // Every slot is held to 1 .. 100 when a file is read, also the ones a missing or short table
  // left as they were, so what is saved again reads back the same.
  for (std::int32_t& voltage : voltages_) {
    voltage = std::clamp(voltage, 1, 100);
  }
  pattern->Validate();
  return pattern;
}
