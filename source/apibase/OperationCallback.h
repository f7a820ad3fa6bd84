#pragma once
// Progress and completion of long library operations (partitioning, formatting, transparent
// reconnections), reported to an interface the client implements.

class COperationCallback {
public:
    virtual ~COperationCallback() = default;
    // Only the low 16 bits carry the progress: a percentage on the client's scale.
    virtual void progress(int value) = 0;
    virtual void opDone() = 0;
    virtual void opError(int code, const char* text) = 0;
    virtual void reconnectionDone() = 0;
    virtual void reconnectionError(int code, const char* text) = 0;
};

// The only way the library calls a client: a missing client is ignored, and whatever the
// client throws is discarded, so that no client exception unwinds through the library or
// its threads.
class CSafeCallback : public COperationCallback {
public:
    explicit CSafeCallback(COperationCallback* client) : m_client(client) {}

    void progress(int value) override;
    void opDone() override;
    void opError(int code, const char* text) override;
    void reconnectionDone() override;
    void reconnectionError(int code, const char* text) override;

private:
    template <typename Call> void forward(Call call);

    COperationCallback* m_client;
};

// Maps the progress increments of one step of a longer operation into the sub-range
// start..end of the client's scale. It does not catch the client's exceptions: the library
// calls it through a CSafeCallback.
class CProgressRange : public COperationCallback {
public:
    CProgressRange(COperationCallback* client, int start, int end)
        : m_start(start), m_end(end), m_client(client) {}

    // value is an increment in percent of the step, not a running total.
    void progress(int value) override;
    void opDone() override;
    void opError(int code, const char* text) override;
    void reconnectionDone() override;
    void reconnectionError(int code, const char* text) override;

private:
    int m_accumulated = 0;
    int m_start;
    int m_end;
    COperationCallback* m_client;
};
