// Messages the core asks the front end to show.
//
// The core never shows anything itself. It names the message by its language key (the
// front end looks the text up, formats it with `args` and shows it the way it shows things:
// a message box in the window, one line on stderr in the command-line tool).
#pragma once

#include <string>
#include <vector>

namespace korvel {

enum class PromptKind {
  kNotice,         // OK box
  kNoticeTopMost,  // OK box that stays above other windows
  kQuestion,       // Yes/No box, No preselected
};

struct Prompt {
  std::string key;                // language key in section "TEXT", e.g. "MAIN_PROMPT_INPORT"
  std::vector<std::string> args;  // printf-style arguments of the text, as strings
  PromptKind kind = PromptKind::kNotice;
};

// A question of three answers (`Prompter::Ask`): the language keys ("TEXT") of its buttons'
// captions, and the answer.
struct ChoiceButtons {
  std::string yes, no, cancel;
};
enum class Answer { kYes, kNo, kCancel };

class Prompter {
 public:
  virtual ~Prompter() = default;
  // Shows the prompt; for a question returns true on Yes. May be called from any thread; the
  // window's implementation hands it to the UI thread.
  virtual bool Show(const Prompt& prompt) = 0;
  // A question of three answers, the cancel button preselected. A prompter that only knows
  // Yes and No asks it as a Yes/No question, and its No leaves everything as it is (kCancel).
  virtual Answer Ask(const Prompt& prompt, const ChoiceButtons& /*buttons*/) {
    Prompt question = prompt;
    question.kind = PromptKind::kQuestion;
    return Show(question) ? Answer::kYes : Answer::kCancel;
  }
};

// Answers No to every question and shows nothing (tests, batch runs).
class SilentPrompter : public Prompter {
 public:
  bool Show(const Prompt&) override { return false; }
};

}  // namespace korvel
