// The few widgets the form needs beyond what FLTK gives: an edit field that
// takes digits only, radio buttons that behave like a dialog's radio group
// under the keyboard, a framed group with its caption on the frame, and a
// sunken static text field.
#ifndef ORVANE_UI_WIDGETS_H
#define ORVANE_UI_WIDGETS_H

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Round_Button.H>

#include <string>

// Keeps only the decimal digits of `text` (no sign, no hex prefix).
std::string digits_only(const char* text, int length);

// An edit field that accepts decimal digits only, whether typed or pasted.
class digits_input : public Fl_Input {
 public:
  digits_input(int x, int y, int w, int h, const char* label = nullptr);
  int handle(int event) override;

 private:
  // Puts the digits of `text` in place of the selection.
  int insert_digits(const char* text, int length);
};

// A radio button of an exclusive group (the radio buttons among its
// siblings). Arrow keys move the selection within the group; Tab stops only
// at the selected button of a group, so one Tab crosses the whole group.
class radio_button : public Fl_Round_Button {
 public:
  radio_button(int x, int y, int w, int h, const char* label);
  int handle(int event) override;

 private:
  void select_neighbour(int step);
};

// A frame around related controls with the caption drawn on its top line.
class group_box : public Fl_Group {
 public:
  group_box(int x, int y, int w, int h, const char* label = nullptr);

 protected:
  void draw() override;
};

// A sunken field showing one line of text as it stands: no symbol or
// shortcut interpretation of "@" and "&", so any file name shows verbatim.
class static_field : public Fl_Box {
 public:
  static_field(int x, int y, int w, int h);
  const std::string& text() const { return text_; }
  void text(const std::string& value);

 protected:
  void draw() override;

 private:
  std::string text_;
};

#endif
