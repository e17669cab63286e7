#include "ui/widgets.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <vector>

std::string digits_only(const char* text, int length) {
  std::string digits;
  for (int i = 0; i < length && text[i] != '\0'; ++i) {
    if (text[i] >= '0' && text[i] <= '9') digits += text[i];
  }
  return digits;
}

digits_input::digits_input(int x, int y, int w, int h, const char* label)
    : Fl_Input(x, y, w, h, label) {}

int digits_input::insert_digits(const char* text, int length) {
  const std::string digits = digits_only(text, length);
  // Nothing acceptable typed over a selection leaves the selection as is.
  if (!digits.empty()) replace(position(), mark(), digits.data(), static_cast<int>(digits.size()));
  return 1;
}

int digits_input::handle(int event) {
  switch (event) {
    case FL_KEYBOARD: {
      // Control and navigation keys (editing, copy, paste requests, Tab)
      // keep their usual meaning; printable text is filtered.
      const char* text = Fl::event_text();
      const int length = Fl::event_length();
      if (Fl::event_state(FL_CTRL | FL_ALT | FL_META) || length == 0 || !text) break;
      if (static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7f) break;
      return insert_digits(text, length);
    }
    case FL_PASTE:
      return insert_digits(Fl::event_text() ? Fl::event_text() : "", Fl::event_length());
    default:
      break;
  }
  return Fl_Input::handle(event);
}

radio_button::radio_button(int x, int y, int w, int h, const char* label)
    : Fl_Round_Button(x, y, w, h, label) {
  type(FL_RADIO_BUTTON);
}

void radio_button::select_neighbour(int step) {
  Fl_Group* group = parent();
  if (!group) return;
  std::vector<radio_button*> radios;
  int self = -1;
  for (int i = 0; i < group->children(); ++i) {
    auto* radio = dynamic_cast<radio_button*>(group->child(i));
    if (!radio || !radio->active_r()) continue;
    if (radio == this) self = static_cast<int>(radios.size());
    radios.push_back(radio);
  }
  if (self < 0) return;
  const int n = static_cast<int>(radios.size());
  radio_button* next = radios[static_cast<std::size_t>(((self + step) % n + n) % n)];
  next->setonly();
  next->take_focus();
  next->do_callback();
}

int radio_button::handle(int event) {
  switch (event) {
    case FL_FOCUS:
      // Keyboard navigation enters a group only at its selected button.
      if (!value() && Fl::event() == FL_KEYBOARD) return 0;
      break;
    case FL_KEYBOARD:
      switch (Fl::event_key()) {
        case FL_Up:
        case FL_Left:
          select_neighbour(-1);
          return 1;
        case FL_Down:
        case FL_Right:
          select_neighbour(1);
          return 1;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return Fl_Round_Button::handle(event);
}

group_box::group_box(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label) {
  box(FL_NO_BOX);
  // The caption is drawn here, on the frame, never by the parent outside.
  align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);
}

void group_box::draw() {
  Fl_Widget* const* kids = array();
  if (damage() & ~FL_DAMAGE_CHILD) {
    fl_font(labelfont(), labelsize());
    const int caption_height = fl_height();
    // The frame's top line runs through the middle of the caption.
    const int top = y() + caption_height / 2;
    fl_draw_box(FL_ENGRAVED_FRAME, x(), top, w(), h() - (top - y()), color());
    if (label() && *label()) {
      const int text_width = static_cast<int>(fl_width(label()));
      fl_color(color());
      fl_rectf(x() + 6, y(), text_width + 6, caption_height);
      fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
      fl_draw(label(), x() + 9, y() + caption_height - fl_descent());
    }
    for (int i = children(); i--;) draw_child(**kids++);
  } else {
    for (int i = children(); i--;) update_child(**kids++);
  }
}

static_field::static_field(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {
  box(FL_DOWN_BOX);
  color(FL_BACKGROUND_COLOR);
}

void static_field::text(const std::string& value) {
  if (value == text_) return;
  text_ = value;
  redraw();
}

void static_field::draw() {
  draw_box();
  const int dx = Fl::box_dx(box()), dy = Fl::box_dy(box());
  const int pad = 1;
  fl_push_clip(x() + dx, y() + dy, w() - 2 * dx, h() - 2 * dy);
  fl_font(labelfont(), labelsize());
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  // A text too long for the field keeps its end (a file's own name) and
  // gives up its beginning to "...".
  const int room = w() - 2 * (dx + pad);
  std::string shown = text_;
  if (fl_width(shown.c_str()) > room) {
    std::size_t cut = 0;
    while (cut < text_.size() && fl_width(("..." + text_.substr(cut)).c_str()) > room) ++cut;
    shown = "..." + text_.substr(cut);
  }
  // Drawn as plain text: blanks kept, no "@" symbols, no "&" underlines.
  fl_draw(shown.c_str(), x() + dx + pad, y() + dy, room, h() - 2 * dy,
          FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
  fl_pop_clip();
}
