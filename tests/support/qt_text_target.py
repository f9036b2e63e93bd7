#!/usr/bin/python3
# A small Qt 5 window with one line edit: the Qt counterpart of
# text_target_main.cpp, speaking the same lines:
#   out: "READY <window id>" once its window has the keyboard focus and the
#        window manager names it active,
#        "TEXT <hex of the UTF-8 text>" after every change of the line edit,
#        "CHORD <key name>" for a key pressed with Control, Alt or Super held,
#        Control+V aside; "BUSY" when it starts a "busy" stretch;
#   in:  "clear" empties the line edit; "busy N" blocks the event loop N ms;
#        end of input ends the program.
import os
import subprocess
import sys
import time

from PyQt5.QtCore import QEvent, QObject, QSocketNotifier, Qt, QTimer
from PyQt5.QtWidgets import QApplication, QLineEdit


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def active_window():
    # The window the inserter reads: the window manager's active one.
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True,
                         text=True).stdout
    try:
        return int(out.rsplit(" ", 1)[1], 16)
    except (IndexError, ValueError):
        return 0


class Chords(QObject):
    def eventFilter(self, obj, event):
        if event.type() == QEvent.KeyPress:
            held = event.modifiers() & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)
            pasted = event.modifiers() & Qt.ControlModifier and event.key() == Qt.Key_V
            if held and not pasted and event.key() not in (
                    Qt.Key_Control, Qt.Key_Alt, Qt.Key_Meta, Qt.Key_Shift):
                say("CHORD " + (event.text() or str(event.key())))
        return False


def main():
    app = QApplication(sys.argv[:1])
    edit = QLineEdit()
    edit.setWindowTitle("qt text target")
    edit.resize(400, 40)
    edit.textChanged.connect(lambda text: say("TEXT " + text.encode("utf-8").hex()))
    chords = Chords()
    edit.installEventFilter(chords)

    def on_line():
        line = sys.stdin.readline()
        if not line:
            app.quit()
            return
        line = line.strip()
        if line == "clear":
            edit.clear()
            say("TEXT ")
        elif line.startswith("busy "):
            say("BUSY")
            time.sleep(int(line[5:]) / 1000)

    notifier = QSocketNotifier(sys.stdin.fileno(), QSocketNotifier.Read)
    notifier.activated.connect(on_line)

    tries = [0]

    def announce():
        own = int(edit.winId())
        tries[0] += 1
        if (edit.hasFocus() and edit.isActiveWindow() and active_window() == own) or tries[0] > 400:
            say("READY %d" % own)
            return
        QTimer.singleShot(20, announce)

    edit.show()
    edit.activateWindow()
    edit.setFocus()
    QTimer.singleShot(20, announce)
    return app.exec_()


if __name__ == "__main__":
    sys.exit(main())
