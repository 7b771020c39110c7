/*
 * Paints a snapshot with GDI from top to bottom: background, title, a line of counters, then three
 * columns of texts. DrawStatusPicture moves `top` down past each part and hands the rest of the
 * height to DrawColumn, which shortens each text with FitFromEnd and paints it with DrawLine. They
 * share the device context's state: measuring and drawing both use whichever font is selected, so
 * the text font must be selected before the first column.
 */
#include "stand_in/engine/status_picture.h"

#include <algorithm>

#include "base/utf16.h"
#include "base/win32_handles.h"

namespace stand_in {
namespace {

constexpr int kMargin = 16;
constexpr int kTitleHeight = 36;
constexpr int kLineHeight = 18;
constexpr COLORREF kBackground = RGB(0xF4, 0xF6, 0xFA);
constexpr COLORREF kInk = RGB(0x20, 0x24, 0x2C);
constexpr COLORREF kAccent = RGB(0x1E, 0x5A, 0xC8);

// DT_NOPREFIX draws an ampersand as it is instead of underlining the next character.
void DrawLine(HDC dc, const std::wstring& text, int left, int top, int right) {
  RECT box = {left, top, right, top + kLineHeight};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
            DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_VCENTER);
}

// `text`, or its end after an ellipsis when it is wider than `width`: channel
// names differ at their ends.
std::wstring FitFromEnd(HDC dc, const std::wstring& text, int width) {
  auto fits = [dc, width](const std::wstring& candidate) {
    SIZE extent = {};
    GetTextExtentPoint32W(dc, candidate.c_str(),
                          static_cast<int>(candidate.size()), &extent);
    return extent.cx <= width;
  };
  if (fits(text)) return text;
  // The fewest leading characters to drop: binary search.
  size_t low = 1;
  // Works because dropping more characters only makes the text narrower. With 10 characters where
  // dropping 4 is enough, the range 1-10 tries 5 (fits), 3 (too wide) and 4 (fits), and ends at 4.
  // The upper end is never measured: if nothing else fits, only the ellipsis is left.
  size_t high = text.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (fits(L"\x2026" + text.substr(middle))) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return L"\x2026" + text.substr(low);
}

// A heading and the texts under it, as many as fit above `bottom`.
void DrawColumn(HDC dc, const wchar_t* heading,
                const std::vector<std::string>& texts, int left, int top,
                int right, int bottom) {
  SetTextColor(dc, kAccent);
  DrawLine(dc,
           std::wstring(heading) + L" (" + std::to_wstring(texts.size()) + L")",
           left, top, right);
  SetTextColor(dc, kInk);
  int y = top + kLineHeight + 4;
  for (size_t i = 0; i < texts.size(); ++i, y += kLineHeight) {
    // Gives this row to the count when another row would not fit below it and more texts follow.
    // With 5 texts, a first row at 100 and `bottom` at 160, rows 100 and 118 show texts and row
    // 136 shows "... 3 more". A final text is drawn itself, since the count would take the same
    // room.
    if (y + 2 * kLineHeight > bottom && i + 1 < texts.size()) {
      DrawLine(dc, L"... " + std::to_wstring(texts.size() - i) + L" more", left,
               y, right);
      return;
    }
    // The width passed equals that of the box in DrawLine, so its end ellipsis does not cut off
    // the ending kept here.
    DrawLine(dc, FitFromEnd(dc, base::Utf8ToWide(texts[i]), right - left), left,
             y, right);
  }
}

}  // namespace

void DrawStatusPicture(HDC dc, const RECT& area,
                       const StatusSnapshot& snapshot) {
  base::UniqueGdiObject<HBRUSH> background(CreateSolidBrush(kBackground));
  FillRect(dc, &area, background.get());
  SetBkMode(dc, TRANSPARENT);

  const int left = area.left + kMargin;
  // Keeps the right edge from falling left of the left one when the area is narrower than its two
  // margins.
  const int right = std::max(left, static_cast<int>(area.right) - kMargin);
  int top = area.top + kMargin;

  // A negative height asks for the height of the characters, not of the whole line cell.
  base::UniqueGdiObject<HFONT> title_font(
      CreateFontW(-24, 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE,
                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Segoe UI"));
  base::UniqueGdiObject<HFONT> text_font(
      CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                  DEFAULT_PITCH | FF_SWISS, L"Segoe UI"));
  const HGDIOBJ previous_font = SelectObject(dc, title_font.get());
  SetTextColor(dc, kInk);
  const std::wstring title = snapshot.title.empty()
                                 ? L"Velmo stand-in engine"
                                 : base::Utf8ToWide(snapshot.title);
  RECT title_box = {left, top, right, top + kTitleHeight};
  DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &title_box,
            DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_VCENTER);
  top += kTitleHeight;

  SelectObject(dc, text_font.get());
  DrawLine(dc,
           L"stand-in engine \x2014 frame " + std::to_wstring(snapshot.frame) +
               L", textures " + std::to_wstring(snapshot.textures),
           left, top, right);
  top += kLineHeight + kMargin;

  // Three columns with two gaps. An area from 0 to 800 leaves 768 between the margins, so each is
  // (768 - 32) / 3 = 245 wide and they start at 16, 277 and 538. The last one runs to `right` and
  // takes up the remainder of the division.
  const int column_width = std::max(0, (right - left - 2 * kMargin) / 3);
  const int bottom = area.bottom - kMargin;
  int column_left = left;
  DrawColumn(dc, L"Plugins", snapshot.plugins, column_left, top,
             column_left + column_width, bottom);
  column_left += column_width + kMargin;
  DrawColumn(dc, L"Channels", snapshot.channels, column_left, top,
             column_left + column_width, bottom);
  column_left += column_width + kMargin;
  DrawColumn(dc, L"Apps", snapshot.apps, column_left, top, right, bottom);

  // Takes the text font out of the device context before its owner deletes it at the end of the
  // function; a font must not be deleted while it is selected.
  SelectObject(dc, previous_font);
}

}  // namespace stand_in
