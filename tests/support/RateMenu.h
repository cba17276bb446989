// A popup menu for the backends' tests, rebuilt at each opening as the program's settings menu
// is: two bit rates as radio items that keep the one chosen, and, when asked for, a disabled item
// after them.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"

struct TRateMenu {
  // Creates the menu on Form and makes it the form's popup menu.
  void Attach(TForm* Form, bool WithDisabledItem = false) {
    Menu = new TPopupMenu(Form);
    Menu->OnPopup = [this, WithDisabledItem](TComponent*) {
      ++Openings;
      Menu->Items()->Clear();
      for (const char* rate : {"128 kbit/s", "192 kbit/s"}) {
        auto* item = new TMenuItem(nullptr);
        item->SetCaption(rate);
        item->SetRadioItem(true);
        item->SetChecked(Rate == rate);
        item->OnClick = [this, rate](TComponent*) {
          Clicks.push_back(rate);
          Rate = rate;
        };
        Menu->Items()->Add(item);
      }
      if (!WithDisabledItem) return;
      auto* disabled = new TMenuItem(nullptr);
      disabled->SetCaption("关于");
      disabled->SetEnabled(false);
      Menu->Items()->Add(disabled);
    };
    Form->SetPopupMenu(Menu);
  }

  TPopupMenu* Menu = nullptr;
  int Openings = 0;
  std::string Rate = "128 kbit/s";
  std::vector<std::string> Clicks;  // the items clicked, in order
};
