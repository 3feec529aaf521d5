-- Stand-in for the lock vendor's database on installations that run the
-- service without the lock software (SQLite through its ODBC driver): the one
-- table and the two columns the service uses. Run once by the install step.
CREATE TABLE TB_room (
  F_roomno   VARCHAR(20),   -- room number as the hotel system sends it
  F_krcardid INTEGER        -- the room's 16-bit card id
);
