-- Routines, triggers, views and events as an accounting product writes
-- them: nested and labelled blocks, CASE expressions ending in END, handlers
-- and cursors, strings and comments full of delimiters, bitwise AND, objects
-- made under NO_BACKSLASH_ESCAPES, ANSI_QUOTES, PIPES_AS_CONCAT, ORACLE and a
-- latin1 client, triggers whose names differ only in case, firing orders
-- set with FOLLOWS and PRECEDES, a definer that does not exist, views on
-- views (read in an order unlike their names'), events enabled and disabled.
CREATE DATABASE {db} CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci;
USE {db};

CREATE TABLE cari (id INT PRIMARY KEY, ad VARCHAR(50), bakiye DECIMAL(12,2) DEFAULT 0, durum INT DEFAULT 0);
CREATE TABLE olay (id INT AUTO_INCREMENT PRIMARY KEY, mesaj TEXT);
INSERT INTO cari VALUES (1, 'İsmail', 10, 3), (2, 'ışık', 20, 5), (3, 'Zeynep', -5, 0);

DELIMITER $$
CREATE FUNCTION durum_maske(p_durum INT, p_maske INT) RETURNS INT DETERMINISTIC
BEGIN
  -- '$$' ;; // & # -- a comment with a quote: it's
  /* block comment; with END; and $$ */
  RETURN (p_durum&p_maske);
END$$

CREATE PROCEDURE etiketli(IN x INT)
dis: BEGIN
  DECLARE i INT DEFAULT 0;
  DECLARE bitti INT DEFAULT 0;
  DECLARE c CURSOR FOR SELECT id FROM cari ORDER BY id;
  DECLARE CONTINUE HANDLER FOR NOT FOUND SET bitti = 1;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
  ic: BEGIN
    IF x > 0 THEN LEAVE ic; END IF;
    SET i = CASE WHEN x < 0 THEN -1 ELSE 0 END;
  END ic;
  OPEN c;
  oku: LOOP
    FETCH c INTO i;
    IF bitti THEN LEAVE oku; END IF;
    INSERT INTO olay (mesaj) VALUES (CONCAT('id=', i, '; $$ ;; // -- # &x ''q'' "d" \\'));
  END LOOP oku;
  CLOSE c;
  CASE x WHEN 1 THEN SELECT 'bir' AS delimiter; ELSE BEGIN END; END CASE;
  WHILE i < 3 DO SET i = i + 1; END WHILE;
  REPEAT SET i = i - 1; UNTIL i <= 0 END REPEAT;
  SELECT IF(x > 0, 'a', 'b') AS `END`, CASE x WHEN 0 THEN 'sıfır' END AS `BEGIN`;
END dis$$

CREATE TRIGGER Cari_bu BEFORE UPDATE ON cari FOR EACH ROW
BEGIN
  IF NEW.bakiye < 0 THEN SET NEW.durum = NEW.durum | 1; END IF;
END$$

CREATE TRIGGER cari_bu BEFORE UPDATE ON cari FOR EACH ROW FOLLOWS Cari_bu
  SET NEW.ad = TRIM(NEW.ad)$$

CREATE TRIGGER cari_ilk BEFORE UPDATE ON cari FOR EACH ROW PRECEDES Cari_bu
  SET NEW.bakiye = ROUND(NEW.bakiye, 2)$$

CREATE DEFINER=`hayalet`@`%` TRIGGER cari_ekle AFTER INSERT ON cari FOR EACH ROW
  INSERT INTO olay (mesaj) SELECT CONCAT('yeni: ', ad) FROM v_cari WHERE id = NEW.id$$

CREATE EVENT e_acik ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 02:30:00' ON COMPLETION PRESERVE ENABLE
  COMMENT 'gece; ''temizlik'''
  DO BEGIN
    DELETE FROM olay WHERE id < 0;
    INSERT INTO olay (mesaj) VALUES ('temizlendi;');
  END$$
DELIMITER ;

CREATE EVENT e_kapali ON SCHEDULE AT '2035-06-01 00:00:00' ON COMPLETION PRESERVE DISABLE DO DELETE FROM olay;
SET time_zone = '+05:00';
CREATE EVENT e_bolge ON SCHEDULE EVERY 2 HOUR STARTS '2031-03-04 05:06:07' DO UPDATE cari SET durum = 0;
SET time_zone = SYSTEM;

-- Views on views, read in an order that is not the order of their names.
CREATE ALGORITHM=MERGE SQL SECURITY INVOKER VIEW z_cari AS SELECT id, ad, bakiye FROM cari WHERE bakiye >= 0;
CREATE VIEW a_pozitif AS SELECT id, ad, bakiye FROM z_cari WHERE bakiye > 0;
CREATE VIEW v_cari AS SELECT p.id, p.ad, 'İ;$$' AS `işaret` FROM a_pozitif p;

SET sql_mode = 'NO_BACKSLASH_ESCAPES';
CREATE FUNCTION yol() RETURNS VARCHAR(20) DETERMINISTIC RETURN 'C:\temp\';
DELIMITER $$
CREATE PROCEDURE yol_yaz() BEGIN INSERT INTO olay (mesaj) VALUES ('D:\dizin\'); SELECT 'x\'; END$$
DELIMITER ;
SET sql_mode = 'ANSI_QUOTES';
CREATE PROCEDURE "ansi_proc"() SELECT "id", 'a"b' FROM "cari";
SET sql_mode = 'PIPES_AS_CONCAT,NO_BACKSLASH_ESCAPES';
CREATE FUNCTION boru(a TEXT, b TEXT) RETURNS TEXT DETERMINISTIC RETURN a || '\' || b;
SET sql_mode = 'ORACLE';
DELIMITER //
CREATE PROCEDURE ora_proc(x IN NUMBER) AS
  y NUMBER := 0;
BEGIN
  FOR i IN 1..3 LOOP
    y := y + i;
  END LOOP;
  IF x > 0 THEN
    INSERT INTO olay (mesaj) VALUES ('ora' || y || ';');
  END IF;
END;
//
CREATE PACKAGE paket AS
  FUNCTION f RETURN INT;
END;
//
CREATE PACKAGE BODY paket AS
  FUNCTION f RETURN INT AS BEGIN RETURN 1; END;
END;
//
DELIMITER ;
SET sql_mode = DEFAULT;

-- A routine made by a latin1 client: its bytes mean latin1 text.
SET NAMES latin1;
CREATE FUNCTION latin_f() RETURNS VARCHAR(10) CHARSET utf8mb4 DETERMINISTIC RETURN 'é ü';
SET NAMES utf8mb4;

-- Functions that say none of DETERMINISTIC, NO SQL and READS SQL DATA: a
-- server that writes a binary log refuses them unless it trusts their
-- creators, with return types of several shapes and a view that calls one.
DELIMITER $$
CREATE FUNCTION cari_say() RETURNS INT
  RETURN (SELECT COUNT(*) FROM cari)$$
CREATE FUNCTION olay_yaz(m TEXT) RETURNS BIGINT UNSIGNED MODIFIES SQL DATA COMMENT 'iz; bırakır'
BEGIN
  INSERT INTO olay (mesaj) VALUES (m);
  RETURN LAST_INSERT_ID();
END$$
CREATE DEFINER=`hayalet`@`%` FUNCTION etiket(p DECIMAL(10,2)) RETURNS varchar(30) CHARSET utf8mb4 COLLATE utf8mb4_bin NOT DETERMINISTIC
  RETURN CONCAT('₺', p * 2)$$
DELIMITER ;
CREATE VIEW v_say AS SELECT cari_say() AS n;
