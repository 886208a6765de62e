#pragma once

#include <random>
#include <string>
#include <string_view>

// Damaged copies of a text for robustness tests of the file readers: every third copy is cut
// short at a random place, the others have one to four bytes replaced by characters of noise.
// The same seed gives the same copies.
class DamagedText {
 public:
  DamagedText(std::string original, std::string noise, unsigned seed)
      : original_(std::move(original)), noise_(std::move(noise)), random_(seed) {}

  // The next damaged copy.
  std::string Next() {
    std::string text = original_;
    if (count_++ % 3 == 0) {
      text.resize(random_() % text.size());
    } else {
      for (int flips = 1 + static_cast<int>(random_() % 4); flips > 0; --flips) {
        text[random_() % text.size()] = noise_[random_() % noise_.size()];
      }
    }
    return text;
  }

 private:
  std::string original_;
  std::string noise_;
  std::mt19937 random_;
  unsigned count_ = 0;
};
