"""Keys by their evdev codes, as desktops' input-injection services take them."""

ESC, LEFTCTRL, LEFTSHIFT, SPACE = 1, 29, 42, 57
LETTERS = {"a": 30, "b": 48, "c": 46}


class KeyPresser:
    """Presses keys through key(code, pressed), which a desktop's way in provides."""

    def key(self, code, pressed):
        raise NotImplementedError

    def press(self, *codes):
        """Holds each key down in turn, then lets them go in the other order."""
        for code in codes:
            self.key(code, True)
        for code in reversed(codes):
            self.key(code, False)

    def type(self, text):
        for letter in text:
            self.press(LETTERS[letter])
