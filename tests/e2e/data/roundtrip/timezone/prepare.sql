-- TIMESTAMP values, restored in a session of another time zone: the same
-- instants must come back. DATETIME values have no zone and stay as written.
CREATE DATABASE {db};
USE {db};
SET time_zone = '+00:00';
CREATE TABLE hareket (
  id INT PRIMARY KEY,
  an TIMESTAMP(6) NULL,
  yerel DATETIME(6),
  guncel TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP
);
INSERT INTO hareket VALUES
  (1, '2024-03-31 00:30:00.000001', '2024-03-31 00:30:00', '2020-01-01 00:00:00'),
  (2, '1970-01-01 00:00:01', '1970-01-01 00:00:01', '2038-01-19 03:14:07'),
  (3, NULL, NULL, '2024-10-27 01:30:00');
SET time_zone = SYSTEM;
