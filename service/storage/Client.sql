-- The service's own database "Client.db": run once by the install step.
-- Several rows may share a RoomNo; the service updates them all.
CREATE TABLE T_Room (
  RoomNo          TEXT NOT NULL,
  LastCheckInTime TEXT              -- "yyyy-mm-dd hh:nn:ss"; empty or NULL is no time
);
CREATE INDEX T_Room_RoomNo ON T_Room (RoomNo);

CREATE TABLE T_IssueCardRecord (
  Id              INTEGER PRIMARY KEY,
  RegisterId      TEXT,
  CardNo          TEXT,
  RoomNo          TEXT,
  CardType        INTEGER,
  LastCheckInTime TEXT,
  CheckInTime     TEXT,
  CheckOutTime    TEXT,
  IsCopy          BOOLEAN,          -- 0 or 1
  GuestName       TEXT,
  OpratingTime    TEXT
);
