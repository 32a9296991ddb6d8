-- DELIMITER in every form the stock client takes, beside a table, a column
-- and an alias named delimiter.
-- The restore's session works in utf8mb4_turkish_ci; the script names its own.
SET NAMES utf8mb4;
CREATE DATABASE {db};
use {db}
CREATE TABLE delimiter (delimiter INT, `$$` TEXT);
INSERT INTO delimiter VALUES (1, 'DELIMITER $$'), (2, ';;');
SELECT delimiter AS delimiter FROM delimiter;
DELIMITER ;;
CREATE PROCEDURE p1() BEGIN INSERT INTO delimiter VALUES (3, 'p1;'); END;;
CREATE FUNCTION f1() RETURNS INT DETERMINISTIC RETURN 1;;
INSERT INTO delimiter VALUES (4, 'x');;INSERT INTO delimiter VALUES (5, ';;y');;
DELIMITER ;
DELIMITER $$
CREATE PROCEDURE p2()
lbl: BEGIN
  DECLARE x INT DEFAULT 0;
  SET x = CASE WHEN x = 0 THEN 1 ELSE 2 END;
  inner_blk: BEGIN
    INSERT INTO delimiter VALUES (6, '$ $ ;');
  END inner_blk;
END lbl$$
CREATE TRIGGER t1 BEFORE INSERT ON delimiter FOR EACH ROW BEGIN SET NEW.`$$` = CONCAT(NEW.`$$`, '!'); END$$
DELIMITER ;
DELIMITER //
CREATE FUNCTION f2(a INT) RETURNS INT DETERMINISTIC
BEGIN
  RETURN a & 6; -- bitwise and
END //
DELIMITER ;
CALL p1();
CALL p2();
INSERT INTO delimiter VALUES (f1() + f2(7), 'son');
