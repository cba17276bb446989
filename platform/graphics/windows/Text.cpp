// Text through GDI (being written).
