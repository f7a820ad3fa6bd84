#pragma once

#include "src/toolkit/TYMessageBoxDlg.h"

#include <cstdint>

// The box after a failed login or password change, for devices that do not count wrong
// passwords themselves: the program counts every box shown, process-wide, and gives up at
// the fifth. The owner calls Prepare, runs the box and then asks IsExhausted.
// DoModal gives 1 when the user may go on and 2 when the user gives up.
class CWrongPasswordBox : public CTYMessageBoxDlg {
public:
    static constexpr unsigned kLastAttempt = 5;

    explicit CWrongPasswordBox(CWnd* parent);
    ~CWrongPasswordBox() override = default;

    virtual bool IsExhausted();
    // Text, title, flags and picture of the box; changePassword is 1 after a failed
    // password change.
    virtual void Prepare(int changePassword);

    static void ResetCounter();
    static unsigned Counter();

protected:
    BOOL OnInitDialog() override;
    // The box's second button: OK while attempts are left, give up once none are.
    void OnCancel() override;
    // The text of a wrong password: entry 84 after a password change, else 52.
    void PrepareWrongPassword(int changePassword);

private:
    static std::uint16_t failures_;
};

// The box for devices that count wrong passwords: the device says how many are left, and
// once none are, the box offers the reformat (OK gives 1) or the end (Cancel gives 2).
class CDeviceWrongPasswordBox : public CWrongPasswordBox {
public:
    explicit CDeviceWrongPasswordBox(CWnd* parent);

    // True when the device reports no attempt left (-1 or -2, no count, is not).
    bool IsExhausted() override;
    void Prepare(int changePassword) override;

protected:
    BOOL OnInitDialog() override;
};
