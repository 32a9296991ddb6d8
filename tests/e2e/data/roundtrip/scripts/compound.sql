-- Compound statements outside a stored program, between DELIMITER lines.
-- The restore's session works in utf8mb4_turkish_ci; the script names its own.
SET NAMES utf8mb4;
CREATE DATABASE {db};
USE {db};
CREATE TABLE n (id INT PRIMARY KEY, v TEXT);
DELIMITER //
BEGIN NOT ATOMIC
  DECLARE i INT DEFAULT 0;
  WHILE i < 3 DO
    SET i = i + 1;
    INSERT INTO n VALUES (i, CONCAT('satır ', i, ';'));
  END WHILE;
END //
IF (SELECT COUNT(*) FROM n) = 3 THEN INSERT INTO n VALUES (10, 'üç'); END IF //
FOR i IN 20..21 DO INSERT INTO n VALUES (i, 'for'); END FOR //
DELIMITER ;
SET sql_mode = ORACLE;
DELIMITER /
DECLARE
  x INT := 5;
BEGIN
  INSERT INTO n VALUES (30, 'oracle' || x);
END;
/
DELIMITER ;
SET sql_mode = DEFAULT;
